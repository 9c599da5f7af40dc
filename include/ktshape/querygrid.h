// Query grids and grid utilities.
#pragma once
