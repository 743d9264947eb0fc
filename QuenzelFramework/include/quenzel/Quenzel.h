/// \file
/// Umbrella header: everything the library offers.
#pragma once

#include "quenzel/Calibration.h"
#include "quenzel/ColorSpaces.h"
#include "quenzel/ColourTemperature.h"
#include "quenzel/ColumnBlocks.h"
#include "quenzel/Computations.h"
#include "quenzel/DeltaECalculation.h"
#include "quenzel/Diagnostics.h"
#include "quenzel/Errors.h"
#include "quenzel/Export.h"
#include "quenzel/LightModels.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"
#include "quenzel/TandrilAdaptation.h"
#include "quenzel/Tristimulus.h"
#include "quenzel/XYZEstimation.h"
