#pragma once
// Prepared reports kept in a file: the pages exactly as they were laid out
// (items, texts, styles, pictures, outline), so a report prepared once can be
// opened again in the preview, printed or exported without its data or a
// server. The file starts with "ZORPREP", then a format version; every read
// is checked, and a file that is not one, or is cut short, is refused.
#include "prepared.h"

#include <QString>

namespace reports {

// The extension the preview offers for these files.
inline constexpr const char* kPreparedExtension = "zrp";

// Writes `r` to `path` (through a temporary file renamed into place); raises
// EReportError when it cannot.
void savePrepared(const PreparedReport& r, const QString& path);
// Reads a file written by savePrepared; raises EReportError naming the file
// when it is not such a file or is damaged.
PreparedReport loadPrepared(const QString& path);

}  // namespace reports
