// The options of one Batch Replace run, reviewed before it starts.
#pragma once
#include "engine/uReplace.h"
#include "store/uScheme.h"
#include "store/uSettings.h"

namespace mvn {

// True when the user confirmed; AOptions then holds the dialog's values.
// False otherwise, and AOptions is unchanged.
bool ShowReplaceOptions(const TScheme& AScheme, const TAppSettings& ASettings, TReplaceOptions& AOptions);

}  // namespace mvn
