// Volumes and shape multipoles of sets of atom Gaussians.
#pragma once
