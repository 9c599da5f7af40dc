// Shape-query builders.
#pragma once
