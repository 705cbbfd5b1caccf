#pragma once
// The decisions of the parameter form, kept apart from its window: the
// validation of the parameters in its fixed order, the list statements of the
// lookup buttons, the program list asked for the label links, the payroll-kind
// flags, the saved title's text, and the small layout rules.
#include "platform/rtl/variant.h"
#include "report/report_kinds.h"
#include "report/report_params.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace report::frmdulvar {

// --- texts of the form ---
inline constexpr char16_t kCaption[] = u" Reporte Descuentos Nómina Terceros";
inline constexpr char16_t kTituloForma[] = u"Reporte Descuentos Nómina Terceros";
inline constexpr char16_t kCodProg[] = u"KDulvar";
inline constexpr char16_t kFlagCliente[] = u"K0000017";
inline constexpr char16_t kTituloCliente[] = u"SUBDIRECCIÓN DE GESTION DE PERSONAL - COORDINACIÓN DE NÓMINA";
inline constexpr char16_t kSufijoAsignacion[] = u" (A)";

// --- messages: each text once, here. A text may hold "%1", which message()
// fills with what the message is about (for the existence checks, the code
// typed); a text without it is shown as it stands.
inline constexpr char16_t kMsgTitulo[] = u"Debe Digitar el Titulo!!";
inline constexpr char16_t kMsgCdp[] = u"Debe Digitar el CDP!!";
inline constexpr char16_t kMsgFechas[] = u"Debe Seleccionar Fecha Inicial y Fecha Final!!";
inline constexpr char16_t kMsgFechasValidas[] = u"Debe Seleccionar Fechas Validas!!";
inline constexpr char16_t kMsgOrdenFechas[] = u"La Fecha Inicial NO Puede Ser Mayor que la Fecha Final!!";
inline constexpr char16_t kMsgContabilizacion[] = u"Debe Seleccionar Contabilización!!";
inline constexpr char16_t kMsgIdentificador[] = u"Debe Seleccionar Identificador de Proceso!!";
inline constexpr char16_t kMsgUnidad[] = u"Debe Seleccionar Unidad Centro de Costos!!";
inline constexpr char16_t kMsgPrototipos[] = u"Debe Seleccionar Todos los Prototipos!!";
inline constexpr char16_t kMsgFirmas[] = u"Debe Seleccionar Quienes Firman!!";
inline constexpr char16_t kMsgNoExisteCont[] = u"No Existe la Contabilización!!";
inline constexpr char16_t kMsgNoExisteIpro[] = u"No Existe el Identificador del Proceso!!";
inline constexpr char16_t kMsgNoExisteUcco[] = u"No Existe la Unidad Centro de Costos!!";
inline constexpr char16_t kMsgNoExisteProt[] = u"No Existe el Prototipo!!";
inline constexpr char16_t kMsgNoEsJefe[] = u"El empleado no es jefe.";
inline constexpr char16_t kMsgSinDatos[] = u"No se Encontraron Datos!!";
inline constexpr char16_t kMsgRegenerar[] = u"¿Desea Volver a Generar el Reporte?";

QString message(const char16_t* text, const QString& about = {});
inline constexpr char16_t kMsgListsWritten[] = u"Se escribieron %1 listas por tercero y su resumen en %2.";

// --- the prototype rows, in the order of the "Prototipos" tab ---
struct FilaPrototipo {
    const char16_t* edit;     // code edit
    const char16_t* nombre;   // read-only name edit
    const char16_t* lookup;   // lookup button
    const char16_t* label;    // label of the row (a link)
    const char16_t* caption;  // text of the label
    const char16_t* query;    // check query of the deductions module
    const char16_t* fuente;   // its data source there
    const char16_t* dbEdit;   // hidden data-bound edit on COD_PROT
    int defecto;              // default code under the customer flag
};
inline constexpr int kNumPrototipos = int(kPrototypeOrder.size());
extern const std::array<FilaPrototipo, kNumPrototipos> kPrototipos;

// The fifteen link labels in the order of their registration, with the key
// field of each.
struct EnlaceLabel {
    const char16_t* label;
    const char16_t* llave;
};
inline constexpr int kNumEnlaces = 15;
extern const std::array<EnlaceLabel, kNumEnlaces> kEnlaces;

// --- list statements of the lookup buttons (the company code is appended as
// a decimal number, never a text the user typed) ---
QString sqlListaContabilizacion(int empresa);
QString sqlListaIdentificador(int empresa);
QString sqlListaUnidad(int empresa);
QString sqlListaPrototipo(int empresa);
QString sqlListaFirmante(int empresa);

// --- the program paths of the label links ---
// The one text listing the fifteen program codes, sent exactly so (the last
// code has no closing quote).
QString textoProgramasEnlaces();
// The second argument: user, credential and company with the user type.
QString credencialesEnlaces(const QString& codUsua, const QString& clave, const QString& codEmpr,
                            const QString& tipUsua);
// Element 0 of the answer split at the commas into exactly fifteen paths
// (missing ones empty; extra ones dropped).
rtl::VariantArray rutasEnlaces(const rtl::Variant& salida);

// --- payroll kinds: eight "S"/"N" flags in the order Normal, Extranómina,
// Adicional, Definitiva, Cesantías, Prima Extralegal, Primas, Vacaciones;
// a box is checked exactly when its flag is "S" (missing flags: unchecked).
std::array<bool, 8> tiposNomina(const QStringList& banderas);
// The check boxes in the flags' order.
extern const std::array<const char16_t*, 8> kCajasTiposNomina;

// --- title kept per company ---
inline constexpr char16_t kSeccionTitulo[] = u"PARAMETROS";
inline constexpr char16_t kLlaveTitulo[] = u"TitReport";
QString textoIniTitulo(const QString& titulo);
QString tituloDeIni(const QString& texto);

// --- layout ---
// Left of the button panel: the integer part of (page width - panel width) / 2.
int izquierdaPanelBotones(int anchoPagina, int anchoPanel);

// --- codes ---
// The check queries type their code parameters as 16-bit integers: a code
// outside that range cannot exist and must never be narrowed into another.
bool cabeEnSmallInt(std::int64_t codigo);
// A code edit's text with the standard decimal conversion (the runtime's
// invalid-integer error for anything else).
std::int32_t codigo(const QString& texto);
// An employee code: a whole number of up to 15 digits (the runtime's
// invalid-integer error for anything else).
double codigoEmpleado(const QString& texto);

// --- validation ---
// What the validation reads from the form.
struct Input {
    QString title, cdp, start, end;              // EdtTitulo, EdtCdp, EdtFecInic, EdtFecFina
    int nature = 1;                              // RdgTiprepo: 0 "Ingreso", 1 "Egreso"
    ReportKind kind = ReportKind::ThirdParties;  // RdgReport
    QString accounting, process, unit;           // EdtCodCont, EdtCodIpro, EdtCodUcco
    std::array<QString, kNumPrototipos> prototypes;
    QString signatory1, signatory2;  // EdtCodFir1, EdtCodFir2
};

// The catalogues whose codes the form checks.
enum class Catalogue { Accounting,
                       ProcessId,
                       CostCentreUnit,
                       Prototype };
// The control of a catalogue's code (`fila`: the prototype row) and the
// message when the code typed there does not exist.
QString controlOf(Catalogue catalogo, int fila);
QString notFoundMessage(Catalogue catalogo, const QString& codigo);

// A signatory as the signatory check finds it.
struct Signatory {
    QString name, position;
    bool byAssignment = false;  // the position comes from a current head assignment
};

// The database behind the validation: every code is checked again against
// the current company when the report is generated, so that a code typed
// without leaving its edit, or kept from another company, is never used.
class Checker {
public:
    virtual ~Checker() = default;
    // `fila`: the prototype row (0 to 9), 0 for the other catalogues.
    virtual bool exists(Catalogue catalogo, int fila, std::int32_t codigo) = 0;
    // `fila`: 1 or 2. No value: the employee has no active contract, or
    // neither a head assignment nor a position.
    virtual std::optional<Signatory> signatory(int fila, double codigo) = 0;
};

// A failed check: the message, and the control where the user must correct it.
class ValidationError : public rtl::Exception {
public:
    ValidationError(const QString& mensaje, QString control) : rtl::Exception(mensaje), control_(std::move(control)) {}
    const QString& control() const { return control_; }

private:
    QString control_;
};

// The existence check of a code typed in a catalogue's edit, the same on
// leaving the edit and in the validation: the runtime's conversion error for
// a text that is no integer; ValidationError (notFoundMessage, controlOf) for
// a code outside 16 bits or absent from the current company. Answers the code.
std::int32_t checkExists(Catalogue catalogo, int fila, const QString& texto, Checker& v);

// The checks in their order; the first failure raises ValidationError (or
// the runtime's conversion error for a code that is no integer). The run's
// parameters `p` are written as the checks go: a failed validation leaves
// what it had written before the failing check.
void validate(const Input& e, ReportParameters& p, Checker& v);

}  // namespace report::frmdulvar
