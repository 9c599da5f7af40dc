// Hermite expansions of shape.
#pragma once
