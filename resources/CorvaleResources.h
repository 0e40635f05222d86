#pragma once

// The plug-in's embedded files: BinaryData::CorvaleIcon_png, InterRegular_ttf,
// InterSemiBold_ttf and InterMedium_ttf, each with its size in <name>Size.
#include <BinaryData.h>

namespace BinaryData
{
// The table's names and the files they were made from, in the table's order
// (namedResourceListSize of each).
inline const char* const* const resourceNames = namedResourceList;
inline const char* const* const resourceFileNames = originalFilenames;
} // namespace BinaryData
