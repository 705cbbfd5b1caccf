#include "report/batch.h"

#include "host/session.h"
#include "platform/reports/preview.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"
#include "report/dtmreporte.h"
#include "report/frmdulvar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace report {

namespace {

// Registered when the plug-in is loaded, so the host finds the class by name.
const int kRegistro = qRegisterMetaType<TLoteDulvar*>("report::TLoteDulvar*");


// The failure of the run, carried as the text the user would have read.
class ErrorLote : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// While a run lasts every modal window goes through these answers: the
// regenerate question is answered Yes, the preview the generation opens is
// closed at once (the file is written afterwards), and any other window (a
// message the form shows instead of raising) is noted as the run's failure.
class RespuestasLote {
public:
    RespuestasLote() {
        vcl::ModalHooks::clear();
        vcl::ModalHooks::setStrict(true);
        vcl::ModalHooks::setOnUnexpected([this](const vcl::ModalWindowInfo& i) {
            if (!fallo_) fallo_ = i.text.isEmpty() ? i.caption : i.text;
        });
        reponer();
    }
    ~RespuestasLote() { vcl::ModalHooks::clear(); }
    RespuestasLote(const RespuestasLote&) = delete;
    RespuestasLote& operator=(const RespuestasLote&) = delete;

    // Raises the first unexpected window's text, if one opened.
    void comprobar() const {
        if (fallo_) throw ErrorLote(*fallo_);
    }
    int vistasPrevias() const { return vistas_; }
    // The pages of the last preview, taken once.
    std::optional<reports::PreparedReport> tomarPaginas() {
        std::optional<reports::PreparedReport> p = std::move(paginas_);
        paginas_.reset();
        return p;
    }

private:
    // Expectations are consumed once answered; the preview's registers itself again.
    void reponer() {
        vcl::ModalHooks::expect(
            [](const vcl::ModalWindowInfo& i) { return i.kind == u"MessageDlg" && i.text == frmdulvar::message(frmdulvar::kMsgRegenerar); },
            vcl::ModalAnswer{vcl::mrYes, std::nullopt, std::nullopt});
        reponerVista();
    }
    void reponerVista() {
        vcl::ModalHooks::expect(
            [](const vcl::ModalWindowInfo& i) { return i.className == u"reports::PreviewWindow"; },
            [this](QWidget* w) {
                ++vistas_;
                // The pages the preview was given are the ones written: the
                // report is prepared once.
                if (auto* vista = qobject_cast<reports::PreviewWindow*>(w)) paginas_ = vista->takePrepared();
                reponerVista();
            });
    }

    std::optional<QString> fallo_;
    int vistas_ = 0;
    std::optional<reports::PreparedReport> paginas_;
};

void salir(vcl::Edit* e) {
    if (e->OnExit) e->OnExit(e);
}

// A value the edit cannot hold whole is refused, not cut.
void escribir(vcl::Edit* e, const QString& clave, const QString& texto) {
    if (texto.size() > e->maxLength())
        throw ErrorLote(QStringLiteral("El valor de --%1 tiene %2 caracteres; el campo admite %3.")
                            .arg(clave)
                            .arg(texto.size())
                            .arg(e->maxLength()));
    e->setText(texto);
    salir(e);
}

// A code: digits only (an empty value leaves the field empty).
QString numero(const QString& clave, const QString& texto) {
    static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
    const QString t = texto.trimmed();
    if (!t.isEmpty() && !digitos.match(t).hasMatch())
        throw ErrorLote(QStringLiteral("El valor de --%1 ('%2') no es un número: se esperaba un código numérico, por ejemplo 1.")
                            .arg(clave, texto));
    return t;
}

// A date exactly as dd/mm/aaaa, typed into the edit in the session's format.
QString fecha(const QString& clave, const QString& texto) {
    static const QRegularExpression forma(QStringLiteral("^([0-9]{2})/([0-9]{2})/([0-9]{4})$"));
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    const QDate d = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!d.isValid())
        throw ErrorLote(QStringLiteral("El valor de --%1 ('%2') no es una fecha en la forma dd/mm/aaaa, por ejemplo 01/01/2024.")
                            .arg(clave, texto));
    return rtl::dateToStr(rtl::encodeDate(d.year(), d.month(), d.day()));
}

int opcion(vcl::RadioGroup* g, const QString& clave, const QString& texto) {
    bool numero = false;
    const int n = texto.toInt(&numero);
    if (numero && n >= 0 && n < g->items().size()) return n;
    for (int i = 0; i < g->items().size(); ++i)
        if (g->items().at(i).compare(texto.trimmed(), Qt::CaseInsensitive) == 0) return i;
    throw ErrorLote(QStringLiteral("'%1' no es un valor de %2 (%3, o su número desde 0).")
                        .arg(texto, clave, g->items().join(QStringLiteral(", "))));
}

bool siNo(const QString& clave, const QString& texto) {
    const QString t = texto.trimmed().toUpper();
    if (t == u"S" || t == u"SI" || t == u"SÍ" || t == u"1" || t == u"TRUE") return true;
    if (t == u"N" || t == u"NO" || t == u"0" || t == u"FALSE") return false;
    throw ErrorLote(QStringLiteral("'%1' no es un valor de %2 (S o N).").arg(texto, clave));
}

// Fills the controls in the order a user goes through the form: the report
// kind first (it decides which tabs are shown), then the first tab, the
// prototypes and the signatories, each code left as a user leaves the edit.
void llenar(TFrmDulvar& f, const QVariantMap& p, const RespuestasLote& r) {
    const auto tiene = [&](const char* k) { return p.contains(QString::fromLatin1(k)); };
    const auto valor = [&](const char* k) { return p.value(QString::fromLatin1(k)).toString(); };
    if (tiene("kind")) {
        f.RdgReport->setItemIndex(opcion(f.RdgReport, QStringLiteral("kind"), valor("kind")));
        f.RdgReportClick();
    }
    if (tiene("nature")) f.RdgTiprepo->setItemIndex(opcion(f.RdgTiprepo, QStringLiteral("nature"), valor("nature")));
    if (tiene("title")) {
        if (valor("title").size() > f.EdtTitulo->maxLength())
            throw ErrorLote(QStringLiteral("El valor de --title tiene %1 caracteres; el campo admite %2.")
                                .arg(valor("title").size())
                                .arg(f.EdtTitulo->maxLength()));
        f.EdtTitulo->setText(valor("title"));
    }
    // Every value is checked before the first one reaches the form.
    const QString inicio = tiene("start") ? fecha(QStringLiteral("start"), valor("start")) : QString();
    const QString fin = tiene("end") ? fecha(QStringLiteral("end"), valor("end")) : QString();
    for (const char* k : {"accounting", "process", "unit", "signatory1", "signatory2"})
        if (tiene(k)) numero(QString::fromLatin1(k), valor(k));
    QStringList codigos;
    if (tiene("prototypes")) {
        codigos = valor("prototypes").split(u',');
        for (QString& c : codigos) c = numero(QStringLiteral("prototypes"), c);
    }
    if (tiene("cdp")) escribir(f.EdtCdp, QStringLiteral("cdp"), valor("cdp"));
    if (tiene("start")) escribir(f.EdtFecInic, QStringLiteral("start"), inicio);
    if (tiene("end")) escribir(f.EdtFecFina, QStringLiteral("end"), fin);
    if (tiene("accounting")) escribir(f.EdtCodCont, QStringLiteral("accounting"), valor("accounting").trimmed());
    r.comprobar();
    if (tiene("process")) escribir(f.EdtCodIpro, QStringLiteral("process"), valor("process").trimmed());
    r.comprobar();
    if (tiene("unit")) escribir(f.EdtCodUcco, QStringLiteral("unit"), valor("unit").trimmed());
    r.comprobar();
    if (tiene("document")) escribir(f.EdtNumDocu, QStringLiteral("document"), valor("document"));
    if (tiene("prototypes")) {
        if (codigos.size() > int(f.Prototipos.size()))
            throw ErrorLote(QStringLiteral("Se indicaron %1 prototipos; el reporte tiene %2.")
                                .arg(codigos.size())
                                .arg(f.Prototipos.size()));
        for (int i = 0; i < codigos.size(); ++i) {
            escribir(f.Prototipos[std::size_t(i)].codigo, QStringLiteral("prototypes"), codigos[i]);
            r.comprobar();
        }
    }
    for (int i = 0; i < 2; ++i) {
        const QByteArray k = "signatory" + QByteArray::number(i + 1);
        if (!tiene(k.constData())) continue;
        escribir(f.Firmas[std::size_t(i)].codigo, QString::fromLatin1(k), valor(k.constData()).trimmed());
        r.comprobar();
    }
    if (tiene("retroactive")) f.chkRetro->setChecked(siNo(QStringLiteral("retroactive"), valor("retroactive")));
}

}  // namespace

TLoteDulvar::TLoteDulvar(QObject* parent) : QObject(parent) { (void)kRegistro; }

QStringList TLoteDulvar::claves() {
    return {QStringLiteral("kind"), QStringLiteral("nature"), QStringLiteral("title"),
            QStringLiteral("cdp"), QStringLiteral("start"),
            QStringLiteral("end"), QStringLiteral("accounting"), QStringLiteral("process"),
            QStringLiteral("unit"), QStringLiteral("document"), QStringLiteral("prototypes"),
            QStringLiteral("signatory1"), QStringLiteral("signatory2"), QStringLiteral("retroactive"),
            QStringLiteral("company"), QStringLiteral("save-title"), QStringLiteral("per-third-party")};
}

namespace {

// Writes the report beside its target and puts it in place with one
// rename(): the target holds the earlier report until the new one is whole.
void escribirSalida(TFrmDulvar& f, const QString& salida, const reports::PreparedReport* paginas) {
    const QFileInfo destino(salida);
    const QString parcial = destino.absoluteDir().filePath(QStringLiteral(".%1.%2.parcial.%3")
                                                               .arg(destino.completeBaseName())
                                                               .arg(QCoreApplication::applicationPid())
                                                               .arg(destino.suffix()));
    struct Limpieza {
        QString ruta;
        ~Limpieza() { QFile::remove(ruta); }
    } limpieza{parcial};
    if (paginas) TDtmReporte::Exportar(*paginas, parcial);
    else
        f.DtmReporte()->Exportar(f.reporte(), parcial);
    if (QFileInfo(parcial).size() <= 0) throw ErrorLote(QStringLiteral("No fue posible escribir %1.").arg(salida));
    if (::rename(QFile::encodeName(parcial).constData(), QFile::encodeName(destino.absoluteFilePath()).constData()) != 0)
        throw ErrorLote(QStringLiteral("No fue posible escribir %1: %2.").arg(salida, QString::fromLocal8Bit(std::strerror(errno))));
}

// The processing's progress on standard error, when it is a terminal: the
// category and its percentage, on one line rewritten in place.
class Progreso {
public:
    explicit Progreso(TDtmDulvar* d) : d_(d) {
        if (!d_ || !::isatty(STDERR_FILENO)) return;
        activo_ = true;
        d_->OnProgreso = [this](const QString& categoria, int hechos, int total) {
            const int pct = total > 0 ? hechos * 100 / total : 100;
            std::fprintf(stderr, "\r\033[K%s: %d%%", categoria.toLocal8Bit().constData(), pct);
            std::fflush(stderr);
        };
    }
    ~Progreso() {
        if (!activo_) return;
        d_->OnProgreso = nullptr;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    Progreso(const Progreso&) = delete;
    Progreso& operator=(const Progreso&) = delete;

private:
    TDtmDulvar* d_;
    bool activo_ = false;
};

}  // namespace

QString TLoteDulvar::ejecutar(QObject* forma, const QVariantMap& parametros, const QString& salida) {
    auto* f = qobject_cast<TFrmDulvar*>(forma);
    if (!f) return QStringLiteral("La ventana del programa no es el formulario del reporte.");
    // An earlier report under the same name stays until this run has a new one.

    // What the load showed with nobody to answer it (an access or connection
    // error of the start-up) ends the run before anything is filled.
    if (!vcl::ModalHooks::unexpected().empty()) {
        const vcl::ModalWindowInfo& i = vcl::ModalHooks::unexpected().front();
        return i.text.isEmpty() ? i.caption : i.text;
    }
    if (vcl::application().terminated()) return QStringLiteral("El programa terminó al iniciar.");
    for (auto it = parametros.cbegin(); it != parametros.cend(); ++it)
        if (!claves().contains(it.key())) return QStringLiteral("Parámetro desconocido: %1.").arg(it.key());

    QVariantMap valores = parametros;
    const QString empresa = valores.take(QStringLiteral("company")).toString().trimmed();
    const QString guardar = valores.take(QStringLiteral("save-title")).toString();
    const QString carpetaTerceros = valores.take(QStringLiteral("per-third-party")).toString();
    if (salida.isEmpty() && carpetaTerceros.isEmpty()) return QStringLiteral("Indique el archivo del reporte (--output).");

    // The run is for the company it was asked for: the form falls back to
    // another of the user's companies when the one asked for is not the
    // user's, which a user sees on the form but a scheduled run would not.
    if (!empresa.isEmpty()) {
        bool ok = false;
        const int pedida = empresa.toInt(&ok);
        if (!ok || pedida != vcl::application().tag())
            return QStringLiteral("El usuario %1 no tiene acceso a la empresa %2; no se generó el reporte.")
                .arg(session::current().gStCodUsua, empresa);
    }

    struct Titulo {
        TFrmDulvar* f;
        ~Titulo() { f->setGuardarTitulo(true); }
    } titulo{f};
    try {
        // The title becomes the company's default only when the run asks for it.
        f->setGuardarTitulo(!guardar.isEmpty() && siNo(QStringLiteral("save-title"), guardar));
        RespuestasLote respuestas;
        llenar(*f, valores, respuestas);
        if (!carpetaTerceros.isEmpty() && !TDtmReporte::admiteListas(f->reporte()))
            throw ErrorLote(QStringLiteral("--per-third-party es de los reportes %1 (--kind %2).")
                                .arg(kindsWithListsLabels(), kindsWithListsIndexes()));
        {
            Progreso progreso(f->DtmDulvar());
            f->BitBtnGenerarClick();
        }
        respuestas.comprobar();
        // The generation ends in the preview of what it produced; without it
        // (the regenerate question answered otherwise) there is nothing new to write.
        if (respuestas.vistasPrevias() == 0) throw ErrorLote(frmdulvar::message(frmdulvar::kMsgSinDatos));
        db::ClientDataSet* cds = f->DtmDulvar()->CdsDulvar;
        if (!cds->active() || cds->isEmpty()) throw ErrorLote(frmdulvar::message(frmdulvar::kMsgSinDatos));

        if (!salida.isEmpty()) {
            const std::optional<reports::PreparedReport> paginas = respuestas.tomarPaginas();
            escribirSalida(*f, salida, paginas ? &*paginas : nullptr);
        }
        if (!carpetaTerceros.isEmpty())
            f->DtmReporte()->ExportarPorTercero(f->reporte(), carpetaTerceros, f->DtmDulvar()->tiposTercero());
        respuestas.comprobar();
        return {};
    } catch (const rtl::EAbort&) {
        return QStringLiteral("Proceso cancelado.");
    } catch (const rtl::Exception& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

}  // namespace report
