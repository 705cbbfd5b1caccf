/*
 * Gives the database navigator Spanish hints, a fixed button size and pictures with a normal and a
 * disabled half. The constructor reads the hints, the picture names and the fallback names by the
 * same index, so the three lists must keep the order of the navigator's buttons.
 */
#include "controls/knavegador.h"

#include "platform/vcl/glyphs.h"

#include <QIcon>

namespace controls {

QStringList TKNavegador::hintTexts() {
    return {QStringLiteral("Primer Registro"), QStringLiteral("Anterior"), QStringLiteral("Siguiente"),
            QStringLiteral("Último Registro"), QStringLiteral("Insertar"), QStringLiteral("Borrar"),
            QStringLiteral("Editar"), QStringLiteral("Aplicar"), QStringLiteral("Cancelar"),
            QStringLiteral("Refrescar"), QStringLiteral("Aplicar Cambios"), QStringLiteral("Cancelar Cambios")};
}

QStringList TKNavegador::glyphResourceNames() {
    static const char* names[] = {"PRIMERO", "ANTERIOR", "PROXIMO", "ULTIMO", "INSERTAR", "BORRAR",
                                  "EDITAR", "APLICAR", "CANCELAR", "REFRESCAR", "APLICAR CAMBIOS", "CANCELAR CAMBIOS"};
    QStringList out;
    for (const char* n : names) out << QStringLiteral("dbn_") + QLatin1String(n);
    return out;
}

namespace {
// The platform's picture of the same button, for the names it does not carry.
const char* const kPlatformGlyphs[] = {"dbn_first", "dbn_prior", "dbn_next", "dbn_last",
                                       "dbn_insert", "dbn_delete", "dbn_edit", "dbn_post",
                                       "dbn_cancel", "dbn_refresh", "dbn_applyupd", "dbn_cancelupd"};
}

TKNavegador::TKNavegador(QWidget* parent, const QString& name) : vcl::DBNavigator(parent, name) {
    const QStringList hints = hintTexts();
    setHints(hints);
    const QStringList glyphs = glyphResourceNames();
    // The lists hold twelve entries and are indexed without a check, so navButtonCount must not
    // exceed twelve.
    for (int i = 0; i < vcl::navButtonCount; ++i) {
        vcl::NavButton* b = button(vcl::NavigateBtn(i));
        if (!b) continue;
        b->setFixedSize(24, 18);
        b->setEnabled(true);
        QPixmap pm = vcl::glyph(glyphs[i]);
        // Button 0, for example, tries "dbn_PRIMERO" and then "dbn_first". If neither exists, its
        // icon is left as it was.
        if (pm.isNull()) pm = vcl::glyph(QLatin1String(kPlatformGlyphs[i]));
        if (!pm.isNull()) {
            // Two glyphs side by side: normal and disabled.
            const int w = pm.width() / 2;
            QIcon icon;
            icon.addPixmap(pm.copy(0, 0, w, pm.height()), QIcon::Normal);
            // The right half takes the odd pixel: a width of 37 splits into 18 and 19.
            icon.addPixmap(pm.copy(w, 0, pm.width() - w, pm.height()), QIcon::Disabled);
            b->setIcon(icon);
        }
        b->setToolTip(hints[i]);
    }
}

}  // namespace controls
