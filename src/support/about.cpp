#include "support/about.h"

#include "platform/os/machine.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace support {

QString aboutTitle(const QString& title) {
    const int dash = title.lastIndexOf(QLatin1Char('-'));
    return rtl::trim(dash >= 0 ? title.mid(dash + 1) : title);
}

QString memoryText(std::uint64_t kb) { return rtl::formatFloat(QStringLiteral("#,###"), double(kb)) + QStringLiteral(" KB"); }

QString memoryLoadText(int percent) {
    return rtl::format(QStringLiteral("%d %%"), rtl::VariantArray{rtl::Variant(std::int32_t(percent))});
}

QString freeSpaceText(std::int64_t bytes) {
    const double mb = bytes < 0 ? 0.0 : double(bytes) / 1024.0 / 1024.0;
    return rtl::formatFloat(QStringLiteral("#,#"), mb) + QStringLiteral(" MB libres");
}

namespace {
// The banner at the top of the box, painted here: the suite's name on a band
// of the suite's blue.
QPixmap logoPicture(const QSize& size) {
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    band.setColorAt(1, QColor(0x2F, 0x7C, 0xBB));
    p.fillRect(pm.rect(), band);
    QFont f(QStringLiteral("Sans"));
    f.setBold(true);
    f.setPixelSize(size.height() * 2 / 5);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ORVANE HCM"));
    return pm;
}
}  // namespace

TFrmGnAcerc::TFrmGnAcerc(QWidget* parent) : vcl::Form(parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setCaption(QStringLiteral("Acerca de ORVANE HCM"));
    setFixedSize(357, 424);
    auto* outer = new QVBoxLayout(this);
    auto* frame = new vcl::Panel(this, QStringLiteral("Panel1"));
    outer->addWidget(frame);
    auto* v = new QVBoxLayout(frame);
    auto* image = new vcl::Image(frame, QStringLiteral("ImgLogo"));
    image->setFixedHeight(64);
    image->setPixmap(logoPicture(QSize(323, 64)));
    v->addWidget(image);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    int row = 0;
    auto add = [&](const QString& caption, const QString& name) {
        auto* l = new vcl::Label(frame, QStringLiteral("Lbl") + QString::number(row));
        l->setCaption(caption);
        auto* value = new vcl::Label(frame, name);
        // Long titles and paths wrap inside the fixed window instead of being cut.
        value->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(l, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        return value;
    };
    LblCaption = add(QStringLiteral("Título:"), QStringLiteral("LblCaption"));
    lblArchivo = add(QStringLiteral("Nombre del Archivo:"), QStringLiteral("lblArchivo"));
    LblFechaCliente = add(QStringLiteral("Fecha Archivo Cliente:"), QStringLiteral("LblFechaCliente"));
    LblFechaServidor = add(QStringLiteral("Fecha Archivo Servidor:"), QStringLiteral("LblFechaServidor"));
    nVersionCliente = add(QStringLiteral("Versión Cliente:"), QStringLiteral("nVersionCliente"));
    nVersionServidor = add(QStringLiteral("Versión Servidor:"), QStringLiteral("nVersionServidor"));
    lblLibre = add(QStringLiteral("Memoria:"), QStringLiteral("lblLibre"));
    LblMemoriaTotal = add(QStringLiteral("Memoria Sistema"), QStringLiteral("LblMemoriaTotal"));
    LblMemoriaUsada = add(QStringLiteral("Memoria Usada"), QStringLiteral("LblMemoriaUsada"));
    LblCaption->setCaption(QStringLiteral("ORVANE HCM"));
    auto* warning = new vcl::Label(frame, QStringLiteral("LblAdvertencia"));
    warning->setWordWrap(true);
    warning->setCaption(QStringLiteral(
        "Advertencia: este programa está protegido por las leyes de derechos de autor y otros tratados "
        "internacionales. La reproducción o distribución no autorizada de este programa, o de cualquier parte del "
        "mismo, puede dar lugar a sanciones civiles y penales."));
    v->addWidget(warning);
    BtnCerrar = new vcl::BitBtn(frame, QStringLiteral("BtnCerrar"));
    BtnCerrar->setCaption(QStringLiteral("&Cerrar"));
    BtnCerrar->setModalResult(vcl::mrOk);
    BtnCerrar->OnClick = [this](QObject*) {
        if (!inModal()) Close();
    };
    v->addWidget(BtnCerrar, 0, Qt::AlignHCenter);
    OnShow = [this] { FormShow(); };
}

void TFrmGnAcerc::PGn_Acercade(const QString& a, const QString& f, const QString& fc, const QString& vc,
                               const QString& fs, const QString& vs) {
    FApplicationName = a;
    FFileName = f;
    FFechaCliente = fc;
    FVersionCliente = vc;
    FFechaServidor = fs;
    FVersionServidor = vs;
    FormShow();  // the labels are right also when the window is answered without being painted
}

void TFrmGnAcerc::FormShow() {
    const os::MemoryStatus m = os::memoryStatus();
    LblMemoriaTotal->setCaption(memoryText(m.totalPhysical / 1024));
    LblMemoriaUsada->setCaption(memoryLoadText(m.memoryLoad));
    if (!FFileName.isEmpty()) {
        LblCaption->setCaption(aboutTitle(FApplicationName));
        lblArchivo->setCaption(FFileName);
    } else {
        lblArchivo->setCaption(QCoreApplication::applicationFilePath().toLower());
    }
    LblFechaCliente->setCaption(FFechaCliente);
    LblFechaServidor->setCaption(FFechaServidor);
    nVersionCliente->setCaption(FVersionCliente);
    nVersionServidor->setCaption(FVersionServidor);
    lblLibre->setCaption(freeSpaceText(os::freeDiskSpace(QDir::currentPath())));
}

}  // namespace support
