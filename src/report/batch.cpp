#include "report/batch.h"

#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"
#include "report/frmdulvar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#include <optional>

namespace report {

namespace {

// Registered when the plug-in is loaded, so the host finds the class by name.
const int kRegistro = qRegisterMetaType<TLoteDulvar*>("report::TLoteDulvar*");

QString s(const char16_t* t) { return QString::fromUtf16(t); }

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

private:
    // Expectations are consumed once answered; the preview's registers itself again.
    void reponer() {
        vcl::ModalHooks::expect(
            [](const vcl::ModalWindowInfo& i) { return i.kind == u"MessageDlg" && i.text == s(frmdulvar::kMsgRegenerar); },
            vcl::ModalAnswer{vcl::mrYes, std::nullopt, std::nullopt});
        reponerVista();
    }
    void reponerVista() {
        vcl::ModalHooks::expect(
            [](const vcl::ModalWindowInfo& i) { return i.className == u"reports::PreviewWindow"; },
            [this](QWidget*) {
                ++vistas_;
                reponerVista();
            });
    }

    std::optional<QString> fallo_;
    int vistas_ = 0;
};

void salir(vcl::Edit* e) {
    if (e->OnExit) e->OnExit(e);
}

void escribir(vcl::Edit* e, const QString& texto) {
    e->setText(texto);
    salir(e);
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
    if (tiene("title")) f.EdtTitulo->setText(valor("title"));
    if (tiene("cdp")) escribir(f.EdtCdp, valor("cdp"));
    if (tiene("start")) escribir(f.EdtFecInic, valor("start"));
    if (tiene("end")) escribir(f.EdtFecFina, valor("end"));
    if (tiene("accounting")) escribir(f.EdtCodCont, valor("accounting"));
    r.comprobar();
    if (tiene("process")) escribir(f.EdtCodIpro, valor("process"));
    r.comprobar();
    if (tiene("unit")) escribir(f.EdtCodUcco, valor("unit"));
    r.comprobar();
    if (tiene("document")) escribir(f.EdtNumDocu, valor("document"));
    if (tiene("prototypes")) {
        const QStringList codigos = valor("prototypes").split(u',');
        if (codigos.size() > int(f.Prototipos.size()))
            throw ErrorLote(QStringLiteral("Se indicaron %1 prototipos; el reporte tiene %2.")
                                .arg(codigos.size())
                                .arg(f.Prototipos.size()));
        for (int i = 0; i < codigos.size(); ++i) {
            escribir(f.Prototipos[std::size_t(i)].codigo, codigos[i].trimmed());
            r.comprobar();
        }
    }
    for (int i = 0; i < 2; ++i) {
        const QByteArray k = "signatory" + QByteArray::number(i + 1);
        if (!tiene(k.constData())) continue;
        escribir(f.Firmas[std::size_t(i)].codigo, valor(k.constData()));
        r.comprobar();
    }
    if (tiene("retroactive")) f.chkRetro->setChecked(siNo(QStringLiteral("retroactive"), valor("retroactive")));
}

}  // namespace

TLoteDulvar::TLoteDulvar(QObject* parent) : QObject(parent) { (void)kRegistro; }

QStringList TLoteDulvar::claves() {
    return {QStringLiteral("kind"),       QStringLiteral("nature"),     QStringLiteral("title"),
            QStringLiteral("cdp"),        QStringLiteral("start"),
            QStringLiteral("end"),        QStringLiteral("accounting"), QStringLiteral("process"),
            QStringLiteral("unit"),       QStringLiteral("document"),   QStringLiteral("prototypes"),
            QStringLiteral("signatory1"), QStringLiteral("signatory2"), QStringLiteral("retroactive")};
}

QString TLoteDulvar::ejecutar(QObject* forma, const QVariantMap& parametros, const QString& salida) {
    auto* f = qobject_cast<TFrmDulvar*>(forma);
    if (!f) return QStringLiteral("La ventana del programa no es el formulario del reporte.");
    // A previous file under the same name must not pass for this run's report.
    QFile::remove(salida);

    // What the load showed with nobody to answer it (an access or connection
    // error of the start-up) ends the run before anything is filled.
    if (!vcl::ModalHooks::unexpected().empty()) {
        const vcl::ModalWindowInfo& i = vcl::ModalHooks::unexpected().front();
        return i.text.isEmpty() ? i.caption : i.text;
    }
    if (vcl::application().terminated()) return QStringLiteral("El programa terminó al iniciar.");
    for (auto it = parametros.cbegin(); it != parametros.cend(); ++it)
        if (!claves().contains(it.key())) return QStringLiteral("Parámetro desconocido: %1.").arg(it.key());

    try {
        RespuestasLote respuestas;
        llenar(*f, parametros, respuestas);
        f->BitBtnGenerarClick();
        respuestas.comprobar();
        // The generation ends in the preview of what it produced; without it
        // (the regenerate question answered otherwise) there is nothing new to write.
        if (respuestas.vistasPrevias() == 0) throw ErrorLote(s(frmdulvar::kMsgSinDatos));
        db::ClientDataSet* cds = f->DtmDulvar()->CdsDulvar;
        if (!cds->active() || cds->isEmpty()) throw ErrorLote(s(frmdulvar::kMsgSinDatos));

        // Written beside the target and renamed when complete, so the target
        // never holds half a report.
        const QFileInfo destino(salida);
        const QString parcial = destino.absoluteDir().filePath(
            QStringLiteral(".%1.%2.parcial.%3").arg(destino.completeBaseName()).arg(QCoreApplication::applicationPid()).arg(destino.suffix()));
        struct Limpieza {
            QString ruta;
            ~Limpieza() { QFile::remove(ruta); }
        } limpieza{parcial};
        f->DtmReporte()->Exportar(f->RdgReport->itemIndex(), parcial);
        respuestas.comprobar();
        if (QFileInfo(parcial).size() <= 0 || !QFile::rename(parcial, destino.absoluteFilePath()))
            throw ErrorLote(QStringLiteral("No fue posible escribir %1.").arg(salida));
        return {};
    } catch (const rtl::EAbort&) {
        QFile::remove(salida);
        return QStringLiteral("Proceso cancelado.");
    } catch (const rtl::Exception& e) {
        QFile::remove(salida);
        return e.message();
    } catch (const std::exception& e) {
        QFile::remove(salida);
        return QString::fromLocal8Bit(e.what());
    }
}

}  // namespace report
