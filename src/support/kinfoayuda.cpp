/*
 * Turns labels into links that open a web page, a program or a library, passing along a condition
 * built from the record on display. The AsignarEventos methods replace the registered links and
 * hook the labels' mouse events; a click reaches LabelClick, which gets the condition from
 * Condicion and picks the way to open by the link's path and parameters. Condicion uses the key
 * pairs stored by CrearLlavesInformacion for that label, or else the single field its buddy
 * control is bound to. The free functions do the text work and keep no state.
 */
#include "support/kinfoayuda.h"

#include "host/session.h"
#include "platform/db/dataset.h"
#include "platform/db/widgets/datasource.h"
#include "platform/os/launch.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/component.h"
#include "platform/vcl/controls.h"
#include "zorcompanions.h"

#include <QFileInfo>
#include <QLabel>

#include <utility>

namespace support {

namespace {

QString s(const char16_t* t) { return QString::fromUtf16(t); }

// These types are compared as quoted, upper-cased text; the text of other types goes into the
// condition bare, so this test decides the quoting in both condition builders.
bool esCaracter(db::FieldType t) { return t == db::FieldType::String || t == db::FieldType::FixedChar || t == db::FieldType::Memo; }

// The text after the file's last folder separator (either kind).
QString nombreArchivo(const QString& path) {
    // Without a separator both searches give -1, so mid(0) returns the whole path.
    const int i = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(i + 1);
}

// Delphi's TStringList index error, which a web query too short ends in.
[[noreturn]] void fueraDeRango(int index) {
    throw rtl::Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

}  // namespace

QString errorLibreriaParametros() {
    return QStringLiteral("No ha sido posible encontrar la librería de parámetros Orvane Teluma: ZorParams.dll") +
           QLatin1Char('\r') + QStringLiteral("Verifique con el administrador del sistema por favor.");
}

// ---------------------------------------------------------------------------
// Key pairs and conditions

QString crearLlaves(const QString& campos, const QString& llaves) {
    // Works on copies, cutting one column and one key off the front at each turn. "A;B" with "X;Y"
    // gives "A,X;B,Y;", the form paresDeLlaves reads back.
    QString c = campos, k = llaves, out;
    while (c.contains(QLatin1Char(';'))) {
        const int ic = c.indexOf(QLatin1Char(';'));
        const QString columna = c.left(ic);
        c.remove(0, ic + 1);
        const int ik = k.indexOf(QLatin1Char(';'));
        if (ik < 0) continue;  // the key list has run out: this column is skipped
        const QString llave = k.left(ik);
        k.remove(0, ik + 1);
        out += columna + QLatin1Char(',') + llave + QLatin1Char(';');
    }
    // The last column takes all that is left of the keys. "A;B" with "X;Y;Z" gives "A,X;B,Y;Z;",
    // and paresDeLlaves then drops "Z" because it has no comma.
    if (!c.isEmpty() && !k.isEmpty()) out += c + QLatin1Char(',') + k + QLatin1Char(';');
    return out;
}

QList<ParLlave> paresDeLlaves(const QString& texto) {
    QList<ParLlave> out;
    for (const QString& par : texto.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int i = par.indexOf(QLatin1Char(','));
        // A piece without a comma is no pair and is left out. Only the first comma divides, so a
        // later one stays in the key.
        if (i < 0) continue;
        out.push_back({par.left(i), par.mid(i + 1)});
    }
    return out;
}

QString condicionPares(const QList<ParLlave>& pares, const LectorCampo& valor) {
    QString cond;
    for (const ParLlave& p : pares) {
        // The value is read from the key's field, while the condition names the column. A pair
        // whose field can't be read adds nothing, not even its AND.
        const std::optional<ValorCampo> v = valor ? valor(p.llave) : std::nullopt;
        if (!v) continue;
        cond += QStringLiteral(" AND ");
        if (!v->nulo) {
            // Both sides are upper-cased and the value is trimmed, so case and outer blanks don't
            // matter to the match. Column NOM with value "Ana " adds " AND  UPPER(NOM) = UPPER
            // ('Ana')".
            if (esCaracter(v->tipo))
                cond += QStringLiteral(" UPPER(") + p.columna + QStringLiteral(") = ") + QStringLiteral("UPPER (") +
                        rtl::quotedStr(rtl::trim(v->texto)) + QStringLiteral(")");
            else
                cond += p.columna + QStringLiteral(" = ") + QStringLiteral(" ") + v->texto;
        } else {
            // A null is compared with zero, quoted for text types, instead of being left out as
            // condicionCampo does.
            cond += p.columna + QStringLiteral(" = ");
            if (esCaracter(v->tipo)) cond += QStringLiteral("'0'");
            else
                cond += QStringLiteral("0");
            // A null SmallInt discards all that was gathered so far, earlier pairs included; pairs
            // after it are still added.
            if (v->tipo == db::FieldType::SmallInt) cond.clear();
        }
    }
    return cond;
}

QString condicionCampo(const QString& campo, const ValorCampo& v) {
    // A null value gives no condition at all, so the caller gets the same empty text as when there
    // is no field.
    if (v.nulo) return QString();
    if (esCaracter(v.tipo))
        return QStringLiteral("AND UPPER(") + campo + QStringLiteral(") = ") + QStringLiteral("UPPER(") +
               rtl::quotedStr(rtl::trim(v.texto)) + QStringLiteral(")");
    return QStringLiteral("AND ") + campo + QStringLiteral(" = ") + v.texto;
}

// ---------------------------------------------------------------------------
// Program paths

LineaPrograma partirRuta(const QString& path, const QString& condicion) {
    LineaPrograma l;
    const QString archivo = nombreArchivo(path);
    // Only the file part is searched here. For "C:\App\Menu.exe Pagos X" it is "Menu.exe Pagos X",
    // so programa is "Pagos" and segundo is "X"; with no blank both are the file name.
    const int blanco = archivo.indexOf(QLatin1Char(' '));
    if (blanco < 0) {
        l.programa = l.segundo = archivo;
    } else {
        const QStringList palabras = archivo.mid(blanco + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // value() gives an empty text when the word is missing, so a path with one word after the
        // file leaves segundo empty.
        l.programa = palabras.value(0);
        l.segundo = palabras.value(1);
    }
    // The command ends at the first blank of the whole path, so the folders must have none in
    // their names. The words after it become separate arguments, ahead of the condition.
    const int primero = path.indexOf(QLatin1Char(' '));
    l.comando = primero < 0 ? path : path.left(primero);
    if (primero >= 0) l.argumentos = path.mid(primero + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The condition is one argument of its own: no quoting is needed, and
    // quotes inside it reach the program as they are.
    l.argumentos << condicion;
    return l;
}

// ---------------------------------------------------------------------------
// Web queries

QString codificarConsulta(const QString& consulta) {
    QString ordenada;
    ordenada.reserve(consulta.size());
    // Characters at even positions go first, then those at odd ones: "ABCDE" becomes "ACEBD".
    // decodificarConsulta relies on exactly this order.
    for (int i = 0; i < consulta.size(); i += 2) ordenada += consulta.at(i);
    for (int i = 1; i < consulta.size(); i += 2) ordenada += consulta.at(i);
    QString out;
    out.reserve(ordenada.size() * 3);
    for (QChar c : ordenada) {
        const int n = c.unicode() + kDesplazamiento;
        // Each character takes exactly three digits, and the decoder cuts the text by that width,
        // so a larger number has to be refused.
        if (n > 999)
            throw rtl::EConvertError(QStringLiteral("El carácter '%1' no se puede enviar en la consulta de la página").arg(c));
        out += QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    }
    return out;
}

QString decodificarConsulta(const QString& codificada) {
    // The text must divide into groups of three digits. An empty text passes and decodes to an
    // empty query.
    if (codificada.size() % 3 != 0)
        throw rtl::EConvertError(QStringLiteral("La consulta de la página no es válida"));
    QString ordenada;
    ordenada.reserve(codificada.size() / 3);
    for (int i = 0; i < codificada.size(); i += 3) {
        int n = 0;
        for (int j = 0; j < 3; ++j) {
            const QChar d = codificada.at(i + j);
            if (d < QLatin1Char('0') || d > QLatin1Char('9'))
                throw rtl::EConvertError(QStringLiteral("La consulta de la página no es válida"));
            n = n * 10 + (d.unicode() - '0');
        }
        // The encoder adds the offset to every character, so a smaller number can't have come from
        // it and would turn negative below.
        if (n < kDesplazamiento) throw rtl::EConvertError(QStringLiteral("La consulta de la página no es válida"));
        ordenada += QChar(char16_t(n - kDesplazamiento));
    }
    // Undo the order: the first half (rounded up) held the even positions.
    const int pares = (ordenada.size() + 1) / 2;
    QString out(ordenada.size(), QChar());
    // For "ACEBD" pares is 3: position 2 takes index 1, "C", and position 3 takes index 3 + 1,
    // "D", which restores "ABCDE".
    for (int i = 0; i < ordenada.size(); ++i) out[i] = i % 2 == 0 ? ordenada.at(i / 2) : ordenada.at(pares + i / 2);
    return out;
}

QString direccionWeb(const QString& direccion, const QString& condicion, const QString& empresa) {
    // The search ignores case, and all the text after the mark is taken as the encoded query.
    const int k = direccion.indexOf(QLatin1String("K="), 0, Qt::CaseInsensitive);
    const QString codificada = k < 0 ? QString() : direccion.mid(k + 2);
    QStringList partes = decodificarConsulta(codificada).split(QLatin1Char('&'));
    // The company is in the third part, so fewer than three is an error. An address without the
    // mark also ends here, since its empty query splits into a single part.
    if (partes.size() < 3) fueraDeRango(2);
    QString& tercera = partes[2];
    int n = 0;
    while (n < tercera.size() && tercera.at(n).isDigit() && tercera.at(n).unicode() < 128) ++n;
    // The ASCII digits that open the third part are the company code: with empresa "12", a part
    // "7" becomes "12". A part that doesn't begin with a digit stays as it is.
    if (n > 0) tercera.replace(tercera.left(n), empresa);
    QString consulta = partes.join(QLatin1Char('&'));
    const QString cond = QLatin1Char('"') + condicion + QLatin1Char('"');
    // With up to five "&" in the query the quoted condition becomes a part of its own; with more,
    // it is joined to the last part by a blank.
    consulta += (consulta.count(QLatin1Char('&')) <= 5 ? QStringLiteral("&") : QStringLiteral(" ")) + cond;
    // Put back after "K=" as written; an address that only has "k=" keeps its
    // own spelling rather than losing the query.
    int at = direccion.indexOf(QLatin1String("K="));
    if (at < 0) at = k;
    if (at < 0) return direccion + QStringLiteral("K=") + codificarConsulta(consulta);
    return direccion.left(at + 2) + codificarConsulta(consulta);
}

// ---------------------------------------------------------------------------
// The component

bool esLabelSimple(const QObject* o) { return o && o->metaObject() == &vcl::Label::staticMetaObject; }

TKInfoAyuda::TKInfoAyuda(QObject* owner, const QString& name) : QObject(owner) {
    setObjectName(name);
    vcl::registerWithOwner(this);
}

TKInfoAyuda::~TKInfoAyuda() {
    // The labels may outlive this component, so their handlers are taken off first. The update
    // library, loaded by the first program link, is then released.
    limpiar();
    if (gHzorsrlocal) os::freeLibrary(gHzorsrlocal);
}

std::unique_ptr<TInfoAyudaControls> TKInfoAyuda::GenerarInfoLabels(QLabel* pLabel, const QString& pPath,
                                                                   std::uintptr_t pHandleTareas,
                                                                   const QString& pParametros) {
    auto c = std::make_unique<TInfoAyudaControls>();
    c->ObjetoLabel = pLabel;
    c->Path = pPath;
    c->HandleTareas = pHandleTareas;
    c->Parametros = pParametros;
    return c;
}

void TKInfoAyuda::limpiar() {
    // Labels are found through the links, so the handlers must be removed before the list is
    // cleared. A link whose label is null or not a vcl::Label is simply dropped.
    for (auto& l : links_) {
        if (auto* lbl = qobject_cast<vcl::Label*>(l->ObjetoLabel.data())) {
            lbl->OnClick = nullptr;
            lbl->OnMouseEnter = nullptr;
            lbl->OnMouseLeave = nullptr;
            lbl->unsetCursor();
        }
    }
    links_.clear();
}

void TKInfoAyuda::registrar(QLabel* label, const QString& path, std::uintptr_t handle, const QString& parametros) {
    // Links past the limit are ignored without an error, and their labels get no handlers.
    if (int(links_.size()) >= kMaxLinks) return;
    links_.push_back(GenerarInfoLabels(label, path, handle, parametros));
}

void TKInfoAyuda::AsignarEventosMouseDown(const std::vector<QLabel*>& labels, const rtl::Variant& paths) {
    limpiar();
    const rtl::VariantArray empty;
    const rtl::VariantArray& p = paths.isArray() ? paths.toArray() : empty;
    // Each label needs its path at the same index. By now the earlier links are already gone, so a
    // mismatch leaves the component with none.
    if (labels.size() != p.size()) return;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Only an exact vcl::Label qualifies, not a class derived from it, because the metaobjects
        // themselves are compared.
        if (!esLabelSimple(labels[i])) continue;
        // An empty path is still registered, so the label gets the hand cursor and colours, but
        // LabelClick skips it.
        registrar(labels[i], p[i].isEmptyOrNull() ? QString() : p[i].toString(), 0, QString());
    }
    AsignarEventosMouseControls();
}

void TKInfoAyuda::AsignarEventosMouseDownDLL(const std::vector<QLabel*>& labels, std::uintptr_t pHandleTareas,
                                             const rtl::Variant& values) {
    limpiar();
    const rtl::VariantArray empty;
    const rtl::VariantArray& v = values.isArray() ? values.toArray() : empty;
    // The bounds are compared in 8 bits, as the list is walked.
    if (labels.empty() || v.empty() || std::uint8_t(labels.size() - 1) != std::uint8_t(v.size() - 1)) return;
    // Sizes that agree in 8 bits can still differ, such as 3 and 259, so the walk stops at the
    // shorter list.
    const std::size_t n = std::min(labels.size(), v.size());
    for (std::size_t i = 0; i < n; ++i) {
        try {
            if (!esLabelSimple(labels[i]) || !v[i].isArray()) continue;
            // Each value is a path followed by optional parameters. Missing parameters are stored
            // as an empty text, which makes LabelClick start a program instead of loading a
            // library.
            const rtl::VariantArray& par = v[i].toArray();
            if (par.empty() || par[0].isEmptyOrNull()) continue;
            registrar(labels[i], par[0].toString(), pHandleTareas, par.size() > 1 && !par[1].isEmptyOrNull() ? par[1].toString() : QString());
        } catch (...) {
            // One position's error leaves the others registered.
        }
    }
    AsignarEventosMouseControls();
}

void TKInfoAyuda::AsignarEventosMouseControls() {
    for (auto& l : links_) {
        auto* lbl = qobject_cast<vcl::Label*>(l->ObjetoLabel.data());
        if (!lbl) continue;
        lbl->setCursor(Qt::PointingHandCursor);
        lbl->OnMouseEnter = [](QObject* s) {
            if (auto* x = qobject_cast<vcl::Label*>(s)) x->setFontColor(vcl::clBlue);
        };
        lbl->OnMouseLeave = [](QObject* s) {
            if (auto* x = qobject_cast<vcl::Label*>(s)) x->setFontColor(vcl::clWindowText);
        };
        // The handler belongs to the label and may be called after this component is gone; the
        // guarded pointer is then null and the click does nothing.
        QPointer<TKInfoAyuda> self(this);
        lbl->OnClick = [self](QObject* s) {
            if (self) self->LabelClick(qobject_cast<QLabel*>(s));
        };
    }
}

void TKInfoAyuda::CrearLlavesInformacion(const QString& pStringCampos, const QString& pStringLlaves, QLabel* PLblInfo) {
    if (!esLabelSimple(PLblInfo)) return;
    const QString texto = crearLlaves(pStringCampos, pStringLlaves);
    if (texto.isEmpty()) return;
    // Key pairs are kept apart from the links and limpiar doesn't touch them, so they survive a
    // new assignment and may be registered before or after it.
    if (!llaves_) llaves_ = std::make_unique<std::vector<Llave>>();
    llaves_->push_back({texto, PLblInfo});
}

QStringList TKInfoAyuda::ListaObjetosLLaves() const {
    QStringList out;
    if (llaves_)
        for (const Llave& l : *llaves_) out << l.texto;
    return out;
}

db::DataSet* TKInfoAyuda::dataSetDe(QLabel* label) const {
    // The label's buddy is the data control it describes, and the dataset is reached through that
    // control's DataSource property. A missing step gives null, which the callers accept.
    QWidget* foco = label ? label->buddy() : nullptr;
    if (!foco) return nullptr;
    auto* src = qobject_cast<vcl::DataSource*>(vcl::getProp(foco, "DataSource").value<QObject*>());
    return src ? src->dataSet() : nullptr;
}

QString TKInfoAyuda::Condicion(QLabel* label) const {
    db::DataSet* ds = dataSetDe(label);
    auto leer = [ds](const QString& nombre) -> std::optional<ValorCampo> {
        // A closed dataset or an unknown field gives no value at all, which is different from a
        // null value: condicionPares skips the first but writes a zero for the second.
        db::Field* f = ds && ds->active() ? ds->findField(nombre) : nullptr;
        if (!f) return std::nullopt;
        ValorCampo v;
        v.tipo = f->dataType();
        // A dataset without rows counts as null, so the field's text is never read when there is
        // no current record.
        v.nulo = ds->isEmpty() || f->isNull();
        if (!v.nulo) v.texto = f->asString();
        return v;
    };
    // The first entry registered for the label decides, even if its condition comes out empty: the
    // buddy's own field is used only when the label has no entry.
    if (llaves_)
        for (const Llave& l : *llaves_)
            if (l.label == label) return condicionPares(paresDeLlaves(l.texto), leer);
    QWidget* foco = label ? label->buddy() : nullptr;
    const QString campo = foco ? vcl::getProp(foco, "DataField").toString() : QString();
    const std::optional<ValorCampo> v = leer(campo);
    return v ? condicionCampo(campo, *v) : QString();
}

void TKInfoAyuda::LabelClick(QLabel* label) {
    if (!label) return;
    // A copy: what a link opens may change the registration.
    std::vector<TInfoAyudaControls> propios;
    for (auto& l : links_)
        if (l->ObjetoLabel == label) propios.push_back(*l);
    for (const TInfoAyudaControls& link : propios) {
        // A program the server could not place: the label stays a plain label.
        if (link.Path.trimmed().isEmpty()) continue;
        // Built anew for each link of the label, so it reflects the record as it stands at that
        // moment.
        const QString condicion = Condicion(label);
        // The order matters: a path with "http" anywhere, in any case, is a web link even when it
        // has parameters. Of the rest, those without parameters start a program and the others
        // name a library.
        if (link.Path.toUpper().contains(QLatin1String("HTTP"))) abrirWeb(link, label, condicion);
        else if (link.Parametros.isEmpty())
            abrirPrograma(link, condicion);
        else
            abrirLibreria(link, condicion);
    }
}

void TKInfoAyuda::abrirWeb(const TInfoAyudaControls& link, QLabel* label, const QString& condicion) {
    QString empresa = session::current().gStCodEmpr;
    // The session's company is the default; a non-null COD_EMPR in the current record of the
    // label's dataset takes its place.
    if (db::DataSet* ds = dataSetDe(label))
        if (db::Field* f = ds->active() ? ds->findField(QStringLiteral("COD_EMPR")) : nullptr)
            if (!ds->isEmpty() && !f->isNull()) empresa = f->asString();
    // Built before the library is loaded, so a query that can't be decoded raises its error before
    // anything is loaded or opened.
    const QString direccion = direccionWeb(link.Path, condicion, empresa);
    os::LibHandle lib = os::loadLibrary(s(kParamsLibraryLinks));
    if (!lib) throw rtl::Exception(errorLibreriaParametros());
    // The library itself is required, but a missing SetParams export is tolerated and the page is
    // still opened.
    if (auto set = reinterpret_cast<ZorSetParamsFn>(os::getProcAddress(lib, "SetParams"))) set(kProductoLinks);
    QString error;
    if (!os::openDocument(direccion, &error)) throw rtl::EOSError(error);
}

void TKInfoAyuda::abrirPrograma(const TInfoAyudaControls& link, const QString& condicion) {
    const LineaPrograma l = partirRuta(link.Path, condicion);
    try {
        // Loaded once and kept for later clicks until the destructor frees it. After a failed load
        // the handle stays null, so the next click tries again.
        if (!gHzorsrlocal) gHzorsrlocal = os::loadLibrary(s(kUpdateLibrary));
        // The three texts are passed as pointers into l's strings, which stay valid during the
        // call because l lives until the method returns.
        if (gHzorsrlocal)
            if (auto act = reinterpret_cast<ZorActProgServFn>(os::getProcAddress(gHzorsrlocal, "actprogserv")))
                act(reinterpret_cast<const char16_t*>(l.programa.utf16()), reinterpret_cast<const char16_t*>(l.segundo.utf16()),
                    reinterpret_cast<const char16_t*>(l.comando.utf16()));
    } catch (...) {
        // Bringing the program up to date is a courtesy: it is started anyway.
    }
    QString error;
    // Unlike the update step, a failed start is reported to the caller, with the system's error
    // text.
    if (!os::startProgram(l.comando, l.argumentos, QString(), &error)) throw rtl::EOSError(error);
}

void TKInfoAyuda::abrirLibreria(const TInfoAyudaControls& link, const QString& condicion) {
    // The export of a library link is looked up, but no call of it is defined:
    // nothing of unknown signature is ever called.
    os::LibHandle lib = os::loadLibrary(link.Path);
    // A library that can't be loaded ends the click silently, whereas abrirWeb raises an error for
    // its own.
    if (!lib) return;
    // The export is "F" plus the file name without its last extension: "C:\App\Pagos.dll" gives
    // "FPagos".
    const QString nombre = QFileInfo(nombreArchivo(link.Path)).completeBaseName();
    const QByteArray exportName = (QStringLiteral("F") + nombre).toLatin1();
    (void)os::getProcAddress(lib, exportName.constData());
    (void)condicion;
}

}  // namespace support
