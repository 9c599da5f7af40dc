// Atom Gaussians of a molecule as platform Gaussian records.
#pragma once
