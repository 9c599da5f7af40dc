// Density grids of Gaussians and the grid helpers the query grids use.
#pragma once
