#pragma once
// Pictures of the suite's components, painted at run time: "KPFIELD",
// "NOTAS", "NOTASB", "Fecha", "QBE", "AYUDA" and the navigator's "dbn_first",
// "dbn_prior", "dbn_next", "dbn_last", "dbn_insert", "dbn_delete", "dbn_edit",
// "dbn_post", "dbn_cancel", "dbn_refresh", "dbn_applyupd", "dbn_cancelupd".
// The navigator pictures are also found by the suite's names ("dbn_PRIMERO",
// "dbn_ANTERIOR" ... "dbn_CANCELAR CAMBIOS").
// The component pictures hold two glyphs side by side (normal, disabled).
#include <QCursor>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace vcl {

// Case-insensitive; a null pixmap for an unknown name.
QPixmap glyph(const QString& name);
QStringList glyphNames();
// The help cursor drawn from "AYUDA".
QCursor helpCursor();

}  // namespace vcl
