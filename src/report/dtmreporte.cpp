/*
 * Joins the report layouts to their data and turns them into previews, print jobs and files. The
 * constructor loads one layout per report kind and routes its variables to frxRptDulvarGetValue,
 * while the rows reach the layouts through named wrappers around the company query, the company
 * table and the result table. Once the connection, the company row and the tables are set,
 * Preparar and Previsualizar bind the wrappers again and lay out whatever rows the tables then
 * hold. ExportarPorTercero builds on that: it filters the shared result table to one third party
 * at a time, prepares the report for each, and puts the filter back at the end.
 */
#include "report/dtmreporte.h"

#include <QCoreApplication>

#include "host/session.h"
#include "platform/reports/output.h"
#include "platform/rtl/datetime.h"
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"
#include "report/dulvar_rules.h"
#include "support/meses.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

// The layouts are compiled into this static library; their resources must be
// registered by hand, once, before the first layout loads.
static void initLayoutResources() { Q_INIT_RESOURCE(layouts); }

namespace report {

namespace {

// The wrapper called here stands outside the namespaces because Q_INIT_RESOURCE cannot be used
// inside one.
void ensureResources() {
    // The initialiser of a local static runs on the first call only, so the resources are
    // registered once however many modules are created.
    static const bool done = (initLayoutResources(), true);
    (void)done;
}

}  // namespace

// ---------------------------------------------------------------------------

TfrxDBDataset::TfrxDBDataset(const QString& name, QObject* parent) : QObject(parent) { setObjectName(name); }

TfrxDBDataset::~TfrxDBDataset() = default;

// Does not own the data set. Each call destroys the previous source, so reports bound to it have
// to be bound again, as setResultado and setEmpresas do right after calling this.
void TfrxDBDataset::setDataSet(db::DataSet* ds) {
    dataSet_ = ds;
    source_ = ds ? std::make_unique<reports::ClientDataSource>(*ds) : nullptr;
}

// The layout is loaded in the initialiser list, so the resources must be registered before one of
// these is constructed.
TfrxReport::TfrxReport(const QString& name, const QString& layout, QObject* parent)
    : QObject(parent), report_(reports::Report::load(layout)) {
    setObjectName(name);
}

TfrxReport::~TfrxReport() = default;

// ---------------------------------------------------------------------------

QString TDtmReporte::layoutResource(ReportKind kind) {
    // The component name doubles as the layout's file name, so renaming a kind's component means
    // renaming its XML resource too.
    return QStringLiteral(":/report/layouts/%1.xml").arg(componentName(kind));
}

TDtmReporte::TDtmReporte(QObject* parent) : vcl::DataModule(parent) {
    setObjectName(QStringLiteral("DtmReporte"));
    // Has to come before the crearReporte calls below, which read their layouts from these
    // resources.
    ensureResources();

    QryEmpresa = new data::SClientDataSet(this);
    QryEmpresa->setObjectName(QStringLiteral("QryEmpresa"));
    QryEmpresa->setProviderName(QStringLiteral("DtsGnEmpresa"));
    QryEmpresa->setCommandText(QStringLiteral("SELECT NOM_EMPR, NIT_EMPR, BMP_REPO FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"));
    // Only declared here; AbrirEmpresa gives it a value before each open.
    QryEmpresa->params().createParam(QStringLiteral("P_COD_EMPR"), db::FieldType::SmallInt);
    QryEmpresa->addField(QStringLiteral("NOM_EMPR"), db::FieldType::FixedChar, 80);
    QryEmpresa->addField(QStringLiteral("NIT_EMPR"), db::FieldType::Float);
    QryEmpresa->addField(QStringLiteral("BMP_REPO"), db::FieldType::Blob);

    // This wrapper has a source from the start because the module owns its query. The next two
    // stay without one until setEmpresas and setResultado supply their tables.
    frxDBDtsIMPEmpresa = new TfrxDBDataset(QStringLiteral("frxDBDtsIMPEmpresa"), this);
    frxDBDtsIMPEmpresa->setDataSet(QryEmpresa);
    frxDBDtsEmpresa = new TfrxDBDataset(QStringLiteral("frxDBDtsEmpresa"), this);
    frxDBDtsDulvar = new TfrxDBDataset(QStringLiteral("frxDBDtsDulvar"), this);

    // Runs after the wrappers exist because crearReporte binds them. The kind's numeric value is
    // its index in reportes_, and Reporte looks it up the same way.
    for (const ReportKindInfo& k : kReportKinds) reportes_[std::size_t(k.kind)] = crearReporte(k.kind);
}

TDtmReporte::~TDtmReporte() = default;

TfrxReport* TDtmReporte::crearReporte(ReportKind kind) {
    auto* c = new TfrxReport(componentName(kind), layoutResource(kind), this);
    reports::Report& r = *c->report();
    // Capturing this is sound because the module is the parent of the report component and so
    // outlives it.
    r.OnGetValue = [this](const QString& name, rtl::Variant& value) { frxRptDulvarGetValue(name, value); };
    // The form's preview set-up replaces this with its own; until then the
    // preview already looks the way it sets it up.
    r.OnPreview = [](reports::PreviewWindow& w) {
        w.setBorderIcons(Qt::WindowSystemMenuHint);
        w.setCaption(vcl::application().title());
    };
    enlazar(r);
    return c;
}

// Binds by object name, so the wrapper names given in the constructor are the ones the layouts
// must refer to. Wrappers without a source are passed over, which is the case of two of them
// during construction.
void TDtmReporte::enlazar(reports::Report& r) const {
    for (const TfrxDBDataset* ds : {frxDBDtsIMPEmpresa, frxDBDtsEmpresa, frxDBDtsDulvar})
        if (ds->source()) r.setDataSet(ds->objectName(), ds->source());
}

void TDtmReporte::setConnection(data::SDCOMConnection* connection) { QryEmpresa->setRemoteServer(connection); }

void TDtmReporte::setResultado(db::DataSet* cdsDulvar) {
    frxDBDtsDulvar->setDataSet(cdsDulvar);
    // The wrapper has just replaced its source, so every report needs the new pointer.
    for (reports::Report* r : Reportes()) enlazar(*r);
}

void TDtmReporte::setEmpresas(db::DataSet* cdsGnEmpre) {
    frxDBDtsEmpresa->setDataSet(cdsGnEmpre);
    for (reports::Report* r : Reportes()) enlazar(*r);
}

void TDtmReporte::AbrirEmpresa(std::int16_t pSmCodEmpr) {
    // Closed first so that the open below runs the query with the new company code instead of
    // keeping the row already loaded.
    QryEmpresa->close();
    db::Param& p = QryEmpresa->params().paramByName(QStringLiteral("P_COD_EMPR"));
    p.setDataType(db::FieldType::SmallInt);
    p.setValue(pSmCodEmpr);
    QryEmpresa->open();
}

// at() throws for a kind outside the table instead of yielding a stray pointer.
TfrxReport* TDtmReporte::Reporte(ReportKind pInReporte) const { return reportes_.at(std::size_t(pInReporte)); }

std::vector<reports::Report*> TDtmReporte::Reportes() const {
    std::vector<reports::Report*> out;
    for (const TfrxReport* r : reportes_) out.push_back(r->report());
    return out;
}

// Gives an empty text when the session has no client date. Only the first ten characters, the
// length of yyyy-MM-dd, are parsed, so a time after the date is ignored; a text that does not
// parse is returned trimmed but otherwise unchanged.
QString TDtmReporte::fechaVersion() {
    const QString fecha = session::current().gStFechaCliente.trimmed();
    if (fecha.isEmpty()) return {};
    // The host passes it as ISO 8601; the page shows it in the session's format.
    const QDate d = QDate::fromString(fecha.left(10), Qt::ISODate);
    if (d.isValid()) return rtl::dateToStr(rtl::encodeDate(d.year(), d.month(), d.day()));
    return fecha;
}

// Answers the layouts' variables while a report is laid out, so the form's texts are those of that
// moment and not of the generation. Names match regardless of case, values that come from the form
// are empty when no controls are set, and an unknown name leaves Value as it arrived.
void TDtmReporte::frxRptDulvarGetValue(const QString& VarName, rtl::Variant& Value) const {
    auto is = [&VarName](const char* n) { return VarName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    // Takes a pointer to the getter, so the check for missing controls is written once for all the
    // plain text variables.
    auto form = [this](QString (TReporteControles::*text)() const) { return controles_ ? (controles_->*text)() : QString(); };
    if (is("gStCodUsua")) Value = session::current().gStCodUsua;
    else if (is("gStDateFormat"))
        Value = session::current().gStDateFormat;
    else if (is("gStNomProg"))
        Value = form(&TReporteControles::pnlProgramaTexto);
    else if (is("gStTitulo"))
        Value = form(&TReporteControles::EdtTituloTexto);
    else if (is("gStNomCcos"))
        Value = form(&TReporteControles::EdtNomUccoTexto);
    else if (is("gStCdp"))
        Value = form(&TReporteControles::EdtCdpTexto);
    else if (is("gStMesNomi") || is("gStAnoNomi")) {
        // Read from the edit now: it may have changed since the generation.
        if (!controles_) {
            // Without the form there is no start date to take a month or year from.
            Value = QString();
            return;
        }
        const rtl::TDateTime inicio = rtl::strToDate(controles_->EdtFecInicTexto());
        // The month in the interface language ("zor" is the language document's context).
        if (is("gStMesNomi"))
            Value = QCoreApplication::translate("zor", support::NombreMes(support::MesDeFecha(inicio), QStringLiteral("C")).toUtf8().constData());
        else
            Value = QString::number(support::AnioDeFecha(inicio));
    } else if (is("gStFecVers"))
        Value = fechaVersion();
    else if (is("gStNomFir1"))
        Value = controles_ ? controles_->runParameters().gStNomFir1 : QString();
    else if (is("gStNomCar1"))
        Value = controles_ ? controles_->runParameters().gStNomCar1 : QString();
    else if (is("gStNomFir2"))
        Value = controles_ ? controles_->runParameters().gStNomFir2 : QString();
    else if (is("gStNomCar2"))
        Value = controles_ ? controles_->runParameters().gStNomCar2 : QString();
}

// Lays out all pages at once from the rows the data sets show now, including the effect of a
// filter; ExportarPorTercero depends on this. The format settings are also read at this point.
reports::PreparedReport TDtmReporte::Preparar(ReportKind pInReporte) const {
    reports::Report& r = *Reporte(pInReporte)->report();
    enlazar(r);
    return r.prepare(rtl::formatSettings());
}

std::unique_ptr<reports::PreviewWindow> TDtmReporte::Previsualizar(ReportKind pInReporte, QWidget* parent) const {
    // The first page shows while the later ones are prepared.
    reports::Report& r = *Reporte(pInReporte)->report();
    enlazar(r);
    auto w = std::make_unique<reports::PreviewWindow>(std::make_unique<reports::Preparation>(r, rtl::formatSettings()), parent);
    w->setObjectName(Reporte(pInReporte)->objectName() + QStringLiteral("Preview"));
    // Runs on the finished window before it is shown, so the hook can still change its borders and
    // caption.
    if (const auto& hook = Reporte(pInReporte)->report()->OnPreview) hook(*w);
    return w;
}

void TDtmReporte::Mostrar(ReportKind pInReporte, QWidget* parent) const {
    std::unique_ptr<reports::PreviewWindow> w = Previsualizar(pInReporte, parent);
    // The title is read only after Previsualizar has run the OnPreview hook, so a caption set
    // there is the one used.
    vcl::execDialog(w.get(), QStringLiteral("Dialog"), w->windowTitle());
}

bool TDtmReporte::Imprimir(ReportKind pInReporte, QWidget* parent) const { return reports::printReport(Preparar(pInReporte), parent); }

void TDtmReporte::Exportar(ReportKind pInReporte, const QString& pStRuta) const {
    // Checked before Preparar so that an unknown format fails without laying out the report first.
    // The suffix is lowered, so "Informe.PDF" is accepted.
    const QString ext = QFileInfo(pStRuta).suffix().toLower();
    if (ext != QLatin1String("pdf") && ext != QLatin1String("xlsx") && ext != QLatin1String("xml"))
        throw reports::EReportError(QStringLiteral("Formato de exportación desconocido: %1").arg(pStRuta));
    Exportar(Preparar(pInReporte), pStRuta);
}

// Takes pages already prepared, and checks the extension itself instead of counting on the other
// overload.
void TDtmReporte::Exportar(const reports::PreparedReport& pages, const QString& pStRuta) {
    const QString ext = QFileInfo(pStRuta).suffix().toLower();
    if (ext == QLatin1String("pdf")) reports::exportPdf(pages, pStRuta);
    else if (ext == QLatin1String("xlsx"))
        reports::exportXlsx(pages, pStRuta);
    else if (ext == QLatin1String("xml"))
        reports::exportXmlSpreadsheet(pages, pStRuta);
    else
        throw reports::EReportError(QStringLiteral("Formato de exportación desconocido: %1").arg(pStRuta));
}

// Builds a file name from the rounded code and an ASCII, upper-case form of the name, in which
// each run of other characters becomes one underscore. For example, 900123456 with "Salud &
// Pensión S.A." gives "900123456_SALUD_PENSION_S_A".
QString TDtmReporte::nombreArchivoTercero(double nit, const QString& nombre) {
    QString limpio;
    // Form D splits an accented letter into its base letter and a mark. Dropping the mark keeps
    // the letter: "ó" ends as "O" and not as an underscore.
    for (const QChar c : nombre.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
        if (ascii) limpio += c.toUpper();
        else if (!limpio.isEmpty() && !limpio.endsWith(u'_'))
            limpio += u'_';
    }
    while (limpio.endsWith(u'_')) limpio.chop(1);
    // The cut can fall right after an underscore, so the trimming is repeated below.
    limpio = limpio.left(60);
    while (limpio.endsWith(u'_')) limpio.chop(1);
    // Converted through an integer because QString::number on a double keeps six significant
    // digits by default and would turn a long code into exponent notation.
    const QString codigo = QString::number(qint64(std::llround(nit)));
    return limpio.isEmpty() ? codigo : codigo + u'_' + limpio;
}

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString campoCsv(const QString& v) {
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r')) return v;
    QString q = v;
    // Inner quotes are doubled before the outer ones are added: A "B", C becomes "A ""B"", C".
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// The sign is taken off first because integer division would lose it for amounts under one unit:
// -5 gives 0 and 05, and so "-0.05".
QString centavosTexto(std::int64_t c) {
    const bool negativo = c < 0;
    const std::int64_t a = negativo ? -c : c;
    return QStringLiteral("%1%2.%3").arg(negativo ? QStringLiteral("-") : QString()).arg(a / 100).arg(int(a % 100), 2, 10, QChar(u'0'));
}

}  // namespace

// Works in two passes over the result table: the first collects the third parties and their totals
// by category, the second filters the table to each one and writes its PDF and XLSX. Returns the
// paths written, two per third party in table order and the CSV summary last. Throws when the kind
// admits no lists, the table has no rows, or the folder or the summary cannot be written.
QStringList TDtmReporte::ExportarPorTercero(ReportKind pInReporte, const QString& pStCarpeta, const std::map<double, QString>& tipos,
                                            std::vector<ListaTercero>* resumen) const {
    if (!admiteListas(pInReporte))
        throw reports::EReportError(noListsMessage());
    db::DataSet* cds = frxDBDtsDulvar->dataSet();
    if (!cds || !cds->active() || cds->isEmpty()) throw rtl::Exception(QStringLiteral("No se Encontraron Datos!!"));
    const QDir carpeta(pStCarpeta);
    if (!carpeta.exists() && !QDir().mkpath(pStCarpeta))
        throw reports::EReportError(QStringLiteral("No fue posible crear la carpeta %1.").arg(pStCarpeta));

    // The third parties in the table's order, and each one's total by category.
    std::vector<double> terceros;
    std::vector<ListaTercero> filas;
    std::map<double, QString> nombres;
    {
        const db::Bookmark marca = cds->bookmark();
        cds->disableControls();
        // Puts the cursor back and enables the controls again even if the scan throws. Exceptions
        // are swallowed because one leaving a destructor during unwinding would end the program,
        // and enableControls stands outside the try so that a failed bookmark does not skip it.
        struct Reponer {
            db::DataSet* ds;
            db::Bookmark b;
            ~Reponer() {
                try {
                    if (ds->bookmarkValid(b)) ds->gotoBookmark(b);
                } catch (...) {
                }
                ds->enableControls();
            }
        } reponer{cds, marca};
        // Maps third party and category to a position in filas, so scattered rows add up in one
        // line while filas keeps the order of first appearance. Two rows of 15000 and 2550 cents
        // for the same pair leave one line of 17550.
        std::map<std::pair<double, int>, std::size_t> fila;
        cds->first();
        while (!cds->eof()) {
            const double terc = cds->fieldByName(QStringLiteral("COD_TERC")).asFloat();
            const int tern = cds->fieldByName(QStringLiteral("COD_TERN")).asInteger();
            if (!nombres.count(terc)) {
                terceros.push_back(terc);
                nombres[terc] = cds->fieldByName(QStringLiteral("NOM_TERC")).asString();
            }
            auto [it, nueva] = fila.try_emplace({terc, tern}, filas.size());
            if (nueva) {
                // The type in tipos comes first because TIP_TERC in the employee rows of the
                // detail kinds is the employee's; the column serves only for codes missing from
                // the map.
                const auto t = tipos.find(terc);
                filas.push_back({terc, t != tipos.end() ? t->second : cds->fieldByName(QStringLiteral("TIP_TERC")).asString(),
                                 nombres[terc], cds->fieldByName(QStringLiteral("NOM_TERN")).asString(), 0});
            }
            // Summed in whole cents, so no binary rounding builds up over many rows.
            filas[it->second].centavos += dulvar::centsOf(cds->fieldByName(QStringLiteral("VAL_TRAN")).value());
            cds->next();
        }
    }

    QStringList escritos;
    // Each third party's own rows: the table filtered to its code while its report is laid out.
    const bool filtrado = cds->filtered();
    auto filtroPrevio = cds->OnFilterRecord;
    // Reinstates the earlier handler and filter flag on every way out, including a failed export,
    // then refilters so the table shows its former rows again, with the cursor on the first.
    struct Restaurar {
        db::DataSet* ds;
        bool filtrado;
        db::FilterRecordEvent previo;
        ~Restaurar() {
            try {
                ds->OnFilterRecord = previo;
                ds->setFiltered(filtrado);
                ds->refilter();
                ds->first();
            } catch (...) {
            }
        }
    } restaurar{cds, filtrado, filtroPrevio};
    QSet<QString> usados;
    for (const double terc : terceros) {
        // The previous handler runs first and a row must pass both. Exact comparison of the
        // doubles works because terc was read from this same column.
        cds->OnFilterRecord = [terc, filtroPrevio](db::DataSet& ds, bool& accept) {
            if (filtroPrevio) filtroPrevio(ds, accept);
            accept = accept && ds.fieldByName(QStringLiteral("COD_TERC")).asFloat() == terc;
        };
        cds->setFiltered(true);
        cds->refilter();
        cds->first();
        QString base = nombreArchivoTercero(terc, nombres[terc]);
        // Two codes that round to the same integer and share a cleaned name would overwrite each
        // other's files, so the later ones get _2, _3 and so on.
        for (int n = 2; usados.contains(base); ++n) base = nombreArchivoTercero(terc, nombres[terc]) + QStringLiteral("_%1").arg(n);
        usados.insert(base);
        // Prepared once under the current filter and used for both files, so the PDF and the XLSX
        // hold the same pages.
        const reports::PreparedReport pages = Preparar(pInReporte);
        const QString pdf = carpeta.filePath(base + QStringLiteral(".pdf"));
        const QString xlsx = carpeta.filePath(base + QStringLiteral(".xlsx"));
        reports::exportPdf(pages, pdf);
        reports::exportXlsx(pages, xlsx);
        escritos << pdf << xlsx;
    }

    const QString csv = carpeta.filePath(QStringLiteral("resumen_terceros.csv"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves an earlier summary intact.
    QSaveFile f(csv);
    if (!f.open(QIODevice::WriteOnly)) throw reports::EReportError(QStringLiteral("No fue posible escribir %1: %2").arg(csv, f.errorString()));
    QString texto = QStringLiteral("NIT,TIPO,NOMBRE,CATEGORIA,TOTAL\r\n");
    for (const ListaTercero& l : filas)
        texto += QString::number(qint64(std::llround(l.nit))) + u',' + campoCsv(l.tipo) + u',' + campoCsv(l.nombre) + u',' +
                 campoCsv(l.categoria) + u',' + centavosTexto(l.centavos) + QStringLiteral("\r\n");
    f.write(texto.toUtf8());
    // Also reports a failed write above, since commit returns false after any write error.
    if (!f.commit()) throw reports::EReportError(QStringLiteral("No fue posible escribir %1: %2").arg(csv, f.errorString()));
    escritos << csv;
    // Moved out last because the CSV text is built from filas; a caller's resumen is therefore
    // filled only when everything was written.
    if (resumen) *resumen = std::move(filas);
    return escritos;
}

}  // namespace report
