/*
 * Turns what was typed into the form into checked report parameters, and supplies the form's
 * tables, list statements and texts. The validation takes the fields of Input in a fixed sequence,
 * hands each code to a helper that converts the text and asks the Checker about it, and stores
 * accepted values in ReportParameters. A refusal leaves as an exception, so nothing after the
 * failing check runs. Several tables and lists are tied together only by position, so a reordering
 * in one has to be carried into its partner.
 */
#include "report/frmdulvar_rules.h"

#include "platform/os/inifile.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <cmath>
#include <limits>

namespace report::frmdulvar {

namespace {
QString s(const char16_t* t) { return QString::fromUtf16(t); }
}  // namespace

// Row i here and entry i of kPrototypeOrder must stand for the same prototype, because validate()
// reads the typed code by row and stores it through that order. The default codes do not rise with
// the rows: 151 comes before 150.
const std::array<FilaPrototipo, kNumPrototipos> kPrototipos{{
    {u"EdtProLibr", u"EdtNomPLib", u"KPFldProLibr", u"LblProLibr", u"Prototipo Libranza", u"QryProLibr", u"DtsProLibr", u"DBEdtProLibr", 146},
    {u"EdtProRein", u"EdtNomPRei", u"KPFldProRein", u"LblProRein", u"Prototipo Reintegro", u"QryProRein", u"DtsProRein", u"DBEdtProRein", 147},
    {u"EdtProEmba", u"EdtNomPEmb", u"KPFldProEmba", u"LblProEmba", u"Prototipo Embargo", u"QryProEmba", u"DtsProEmba", u"DBEdtProEmba", 148},
    {u"EdtProRete", u"EdtNomPRet", u"KPFldProRete", u"LblProRete", u"Prototipo Retención en la Fuente", u"QryProRete", u"DtsProRete", u"DBEdtProRete", 149},
    {u"EdtProAvol", u"EdtNomPAvo", u"KPFldProAvol", u"LblProAvol", u"Prototipo Aportes Voluntarios en Pensión", u"QryProAvol", u"DtsProAvol", u"DBEdtProAvol", 151},
    {u"EdtProFCon", u"EdtNomPFCo", u"KPFldProFCon", u"LblProFCon", u"Prototipo Fomento a la Construcción", u"QryProFCon", u"DtsProFCon", u"DBEdtProFCon", 150},
    {u"EdtProDLib", u"EdtNomPDLi", u"KPFldProDLib", u"LblProDLib", u"Prototipo Detalle Libranzas", u"QryProDLib", u"DtsProDLib", u"DBEdtProDLib", 153},
    {u"EdtProDApo", u"EdtNomPDAp", u"KPFldProDApo", u"LblProDApo", u"Prototipo Detalle Aportes", u"QryProDApo", u"DtsProDApo", u"DBEdtProDApo", 154},
    {u"EdtProDAVo", u"EdtNomPDAV", u"KPFldProDAVo", u"LblProDAVo", u"Prototipo Detalle Aportes Voluntarios", u"QryProDAVo", u"DtsProDAvo", u"DBEdtProDAVo", 155},
    {u"EdtProApvo", u"EdtNomApvo", u"KPFldProApvo", u"LblProApvo", u"Prototipo Aportes Voluntario Obligatorio a Pensión", u"QryProApvo", u"DtsProApvo", u"DBEdtProApvo", 304},
}};

// Position pairs each label with a program code of textoProgramasEnlaces(): three catalogues, ten
// prototypes, two signatories. The prototype labels follow another order than kPrototipos, so a
// row number of one table must not index the other.
const std::array<EnlaceLabel, kNumEnlaces> kEnlaces{{
    {u"LblConta", u"COD_CONT"},
    {u"LblIdeProc", u"COD_IPRO"},
    {u"LblUccos", u"COD_UCCO"},
    {u"LblProLibr", u"COD_PROT"},
    {u"LblProRein", u"COD_PROT"},
    {u"LblProEmba", u"COD_PROT"},
    {u"LblProDLib", u"COD_PROT"},
    {u"LblProDAVo", u"COD_PROT"},
    {u"LblProRete", u"COD_PROT"},
    {u"LblProAvol", u"COD_PROT"},
    {u"LblProFCon", u"COD_PROT"},
    {u"LblProDApo", u"COD_PROT"},
    {u"LblProApvo", u"COD_PROT"},
    {u"LblFir1", u"COD_EMPL"},
    {u"LblFir2", u"COD_EMPL"},
}};

const std::array<const char16_t*, 8> kCajasTiposNomina{u"CbxNCh", u"CbxECh", u"CbxACh", u"CbxDCh",
                                                       u"CbxCCh", u"CbxKCh", u"CbxPCh", u"CbxVCh"};

// ---------------------------------------------------------------------------
// Messages

QString message(const char16_t* text, const QString& about) {
    const QString t = s(text);
    // QString::arg() warns at run time when the text has no place marker, hence the test; `about`
    // is then ignored.
    return t.contains(QLatin1String("%1")) ? t.arg(about) : t;
}

QString controlOf(Catalogue catalogo, int fila) {
    switch (catalogo) {
        case Catalogue::Accounting: return QStringLiteral("EdtCodCont");
        case Catalogue::ProcessId: return QStringLiteral("EdtCodIpro");
        case Catalogue::CostCentreUnit: return QStringLiteral("EdtCodUcco");
        // at() throws std::out_of_range for a row outside the table; a negative row becomes a huge
        // index and throws too.
        case Catalogue::Prototype: return s(kPrototipos.at(std::size_t(fila)).edit);
    }
    return {};
}

QString notFoundMessage(Catalogue catalogo, const QString& codigo) {
    switch (catalogo) {
        case Catalogue::Accounting: return message(kMsgNoExisteCont, codigo);
        case Catalogue::ProcessId: return message(kMsgNoExisteIpro, codigo);
        case Catalogue::CostCentreUnit: return message(kMsgNoExisteUcco, codigo);
        case Catalogue::Prototype: return message(kMsgNoExisteProt, codigo);
    }
    return {};
}

// ---------------------------------------------------------------------------
// List statements

QString sqlListaContabilizacion(int empresa) {
    return QStringLiteral(
               "SELECT COD_CONT,NOM_CONT,NOM_NORM,NOM_EXTR,NOM_ADIC,        NOM_DEFI,NOM_CESA,NOM_PREX,NOM_PRIM,"
               "NOM_VACA  FROM NM_NCCON WHERE COD_EMPR = ") +
           QString::number(empresa);
}
QString sqlListaIdentificador(int empresa) {
    return QStringLiteral("SELECT COD_IPRO, NOM_IPRO FROM NM_NCIPR             WHERE (COD_EMPR = ") +
           QString::number(empresa) + QStringLiteral(") ");
}
QString sqlListaUnidad(int empresa) {
    return QStringLiteral("SELECT COD_UCCO, NOM_UCCO FROM NM_UCCOS             WHERE (COD_EMPR = ") +
           QString::number(empresa) + QStringLiteral(") ");
}
QString sqlListaPrototipo(int empresa) {
    return QStringLiteral("SELECT COD_PROT, NOM_PROT FROM NM_TPROT WHERE COD_EMPR = ") + QString::number(empresa);
}
QString sqlListaFirmante(int empresa) {
    // Joins on company and employee code together, so equal employee codes in two companies are
    // not mixed. An employee with two active contracts is listed twice. The blanks that open the
    // last literal keep the company number apart from AND.
    return QStringLiteral(
               "SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, A.COD_CARE FROM NM_CONTR A, BI_EMPLE B "
               "WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_EMPL = B.COD_EMPL   AND A.COD_EMPR = ") +
           QString::number(empresa) + QStringLiteral("  AND A.IND_ACTI = 'A' ");
}

// ---------------------------------------------------------------------------
// Link programs

QString textoProgramasEnlaces() {
    QStringList codes{QStringLiteral("KNmNccon"), QStringLiteral("KNmNCipr"), QStringLiteral("KNmUccos")};
    // Ten equal codes, one for each prototype label; with the three before and the two after they
    // make the kNumEnlaces entries that rutasEnlaces() hands back by position.
    for (int i = 0; i < 10; ++i) codes << QStringLiteral("KNmTProt");
    codes << QStringLiteral("KBiEmple") << QStringLiteral("KBiEmple");
    QString text;
    for (int i = 0; i < codes.size(); ++i) {
        if (i > 0) text += QLatin1Char(',');
        text += QLatin1Char('"') + codes.at(i);
        // The closing quote is skipped for the last code, so the text runs "KNmNccon","KNmNCipr",
        // and so on, and ends in "KBiEmple with its quote left open.
        if (i + 1 < codes.size()) text += QLatin1Char('"');
    }
    return text;
}

QString credencialesEnlaces(const QString& codUsua, const QString& clave, const QString& codEmpr, const QString& tipUsua) {
    // No blank separates company and user type: user u, credential p, company 12 and type A give
    // "u p 12A".
    return codUsua + QLatin1Char(' ') + clave + QLatin1Char(' ') + codEmpr + tipUsua;
}

rtl::VariantArray rutasEnlaces(const rtl::Variant& salida) {
    QString lista;
    // Accepts an array, of which only the first element is read, or a single value. An empty array
    // or an empty or null value leaves the list empty, and the result is then fifteen empty paths.
    if (salida.isArray()) {
        const rtl::VariantArray& a = salida.toArray();
        if (!a.empty() && !a[0].isEmptyOrNull()) lista = a[0].toString();
    } else if (!salida.isEmptyOrNull()) {
        lista = salida.toString();
    }
    // Empty pieces are kept by split(), so "a,,c" leaves the second path empty and c stays with
    // the third label.
    const QStringList items = lista.split(QLatin1Char(','));
    rtl::VariantArray out;
    out.reserve(kNumEnlaces);
    for (int i = 0; i < kNumEnlaces; ++i) out.emplace_back(i < items.size() ? items.at(i) : QString());
    return out;
}

// ---------------------------------------------------------------------------
// Payroll kinds, report kinds, title, layout

std::array<bool, 8> tiposNomina(const QStringList& banderas) {
    std::array<bool, 8> out{};
    // The size test comes first because at() must not be called past the end of a short list. The
    // comparison is exact, so a lower-case "s" counts as unchecked.
    for (int i = 0; i < 8; ++i) out[i] = i < banderas.size() && banderas.at(i) == QLatin1String("S");
    return out;
}

QString textoIniTitulo(const QString& titulo) {
    os::MemIniFile ini;
    // tituloDeIni() reads with this same section and key; changing them on one side only would
    // lose the titles already saved.
    ini.writeString(s(kSeccionTitulo), s(kLlaveTitulo), titulo);
    return ini.text();
}

QString tituloDeIni(const QString& texto) {
    const os::MemIniFile ini(texto);
    return ini.readString(s(kSeccionTitulo), s(kLlaveTitulo), QString());
}

// Page 801 and panel 200 give 300. A panel wider than the page gives a negative left: 100 and 105
// give -2, not -3.
int izquierdaPanelBotones(int anchoPagina, int anchoPanel) {
    // Integer division truncates toward zero, as the integer part does.
    return (anchoPagina - anchoPanel) / 2;
}

// ---------------------------------------------------------------------------
// Codes

bool cabeEnSmallInt(std::int64_t codigo) {
    return codigo >= std::numeric_limits<std::int16_t>::min() && codigo <= std::numeric_limits<std::int16_t>::max();
}

std::int32_t codigo(const QString& texto) { return rtl::strToInt(texto); }

double codigoEmpleado(const QString& texto) {
    // Parsed as a 64-bit integer first, so the limit is tested on the exact value before anything
    // becomes a double: 999999999999999 passes and 1000000000000000 raises.
    const std::int64_t v = rtl::strToInt64(texto);
    // Beyond 15 digits a double no longer holds every whole number.
    if (v > 999999999999999LL || v < -999999999999999LL)
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(texto));
    return double(v);
}

// ---------------------------------------------------------------------------
// Validation

namespace {

// Being noreturn, it lets callers use a value straight after its check, as firmante() does with
// the optional it has just tested.
[[noreturn]] void falla(const char16_t* texto, const QString& control) { throw ValidationError(message(texto), control); }

void firmante(const QString& texto, int fila, ReportParameters& p, Checker& v) {
    const QString control = fila == 1 ? QStringLiteral("EdtCodFir1") : QStringLiteral("EdtCodFir2");
    // The text is converted before the Checker is asked, so one that is no whole number raises the
    // conversion error, which names no control. The name and position are stored only once the
    // employee has been accepted, both for the same signatory.
    const std::optional<Signatory> f = v.signatory(fila, codigoEmpleado(texto));
    if (!f) falla(kMsgNoEsJefe, control);
    const QString cargo = f->byAssignment ? f->position + s(kSufijoAsignacion) : f->position;
    (fila == 1 ? p.gStNomFir1 : p.gStNomFir2) = f->name;
    (fila == 1 ? p.gStNomCar1 : p.gStNomCar2) = cargo;
}

}  // namespace

std::int32_t checkExists(Catalogue catalogo, int fila, const QString& texto, Checker& v) {
    const std::int32_t n = codigo(texto);
    // The range test must stay first: it keeps a code such as 70000 from reaching a 16-bit query
    // parameter, where it would wrap to 4464 and could match another entry. Such a code gets the
    // same message as an absent one.
    if (!cabeEnSmallInt(n) || !v.exists(catalogo, fila, n))
        throw ValidationError(notFoundMessage(catalogo, texto), controlOf(catalogo, fila));
    return n;
}

void validate(const Input& e, ReportParameters& p, Checker& v) {
    // Title and budget certificate.
    if (e.title.isEmpty()) falla(kMsgTitulo, QStringLiteral("EdtTitulo"));
    // Title and certificate are only required to be filled in; neither is copied into `p` here.
    if (e.cdp.isEmpty()) falla(kMsgCdp, QStringLiteral("EdtCdp"));

    // Period.
    if (e.start.isEmpty()) falla(kMsgFechas, QStringLiteral("EdtFecInic"));
    if (e.end.isEmpty()) falla(kMsgFechas, QStringLiteral("EdtFecFina"));
    // Both dates are known to be filled in by now, so a failure below means a text that is no
    // date. The start is stored before the end is parsed, and stays in `p` if the end is refused.
    rtl::TDateTime inicio = 0, fin = 0;
    if (!rtl::tryStrToDate(e.start, inicio)) falla(kMsgFechasValidas, QStringLiteral("EdtFecInic"));
    p.gDtFecInic = inicio;
    if (!rtl::tryStrToDate(e.end, fin)) falla(kMsgFechasValidas, QStringLiteral("EdtFecFina"));
    p.gDtFecFina = fin;
    // Equal dates pass, which allows a period of a single day.
    if (inicio > fin) falla(kMsgOrdenFechas, QStringLiteral("EdtFecInic"));

    // Nature of the movements.
    if (e.nature == 0) p.gStNatTran = QStringLiteral("D");
    else if (e.nature == 1)
        p.gStNatTran = QStringLiteral("C");

    // Accounting, process identifier, cost-centre unit.
    if (e.accounting.isEmpty()) falla(kMsgContabilizacion, QStringLiteral("EdtCodCont"));
    p.gInCodCont = checkExists(Catalogue::Accounting, 0, e.accounting, v);
    if (e.process.isEmpty()) falla(kMsgIdentificador, QStringLiteral("EdtCodIpro"));
    p.gInCodIpro =
        checkExists(Catalogue::ProcessId, 0, e.process, v);
    // Only the missing unit is excused for a kind with unitOptional; a unit that was typed is
    // looked up below for every kind.
    if (!kindInfo(e.kind).unitOptional && e.unit.isEmpty()) falla(kMsgUnidad, QStringLiteral("EdtCodUcco"));
    if (!e.unit.isEmpty())
        p.gInCodUcco =
            checkExists(Catalogue::CostCentreUnit, 0, e.unit, v);

    // The ten prototypes: all of them given, then each one existing.
    for (int i = 0; i < kNumPrototipos; ++i)
        if (e.prototypes[i].isEmpty()) falla(kMsgPrototipos, s(kPrototipos[i].edit));
    // A separate loop, so an empty last row is reported before the first row costs a lookup. If
    // row 4 is refused, the codes of rows 0 to 3 are already in `p`.
    for (int i = 0; i < kNumPrototipos; ++i)
        p[kPrototypeOrder[std::size_t(i)]] = checkExists(Catalogue::Prototype, i, e.prototypes[i], v);

    // Signatories, with " (A)" for a position from a head assignment.
    if (e.signatory1.isEmpty()) falla(kMsgFirmas, QStringLiteral("EdtCodFir1"));
    // Both codes must be present before either employee is looked up.
    if (e.signatory2.isEmpty()) falla(kMsgFirmas, QStringLiteral("EdtCodFir2"));
    firmante(e.signatory1, 1, p, v);
    firmante(e.signatory2, 2, p, v);
}

}  // namespace report::frmdulvar
