/*
 * Builds the about box's texts and fills its labels. PGn_Acercade stores the six texts it is given
 * and calls FormShow, and FormShow runs again when the window is shown, so those members are the
 * only state passed between them. Memory and free disk space are read from the system on each
 * fill, not stored. The free functions only format values and can be used without the window.
 */
#include "support/about.h"

#include "platform/os/machine.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"
#include "ui_frmgnacerc.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace support {

QString aboutTitle(const QString& title) {
    // With no dash lastIndexOf gives -1 and the whole title is used. "Suite - Nomina - Pagos"
    // gives "Pagos", and a title that ends in a dash gives an empty text.
    const int dash = title.lastIndexOf(QLatin1Char('-'));
    return rtl::trim(dash >= 0 ? title.mid(dash + 1) : title);
}

QString memoryText(std::uint64_t kb) { return rtl::formatFloat(QStringLiteral("#,###"), double(kb)) + QStringLiteral(" KB"); }

QString memoryLoadText(int percent) {
    return rtl::format(QStringLiteral("%d %%"), rtl::VariantArray{rtl::Variant(std::int32_t(percent))});
}

QString freeSpaceText(std::int64_t bytes) {
    // A negative byte count is shown as 0. The unit is 1024 * 1024 bytes, so 5,242,880 bytes
    // become 5.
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
    // A new pixmap's contents are undefined, so the band has to cover the whole rectangle before
    // the text is drawn.
    p.fillRect(pm.rect(), band);
    QFont f(QStringLiteral("Sans"));
    f.setBold(true);
    // Integer arithmetic: the 64-pixel banner gets 64 * 2 / 5 = 25 pixels.
    f.setPixelSize(size.height() * 2 / 5);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ORVANE HCM"));
    return pm;
}
}  // namespace

TFrmGnAcerc::TFrmGnAcerc(QWidget* parent) : vcl::Form(parent), ui_(std::make_unique<Ui::FrmGnAcerc>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(357, 424);
    ui_->ImgLogo->setPixmap(logoPicture(QSize(323, 64)));
    ui_->BtnCerrar->setModalResult(vcl::mrOk);
    ui_->BtnCerrar->OnClick = [this](QObject*) {
        // In a modal run the button's modal result ends the window, so Close is called only when
        // it was opened non-modally.
        if (!inModal()) Close();
    };
    OnShow = [this] { FormShow(); };
}

// Defined here because the unique_ptr's deleter needs the complete Ui::FrmGnAcerc, which the
// header only forward-declares.
TFrmGnAcerc::~TFrmGnAcerc() = default;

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
    ui_->LblMemoriaTotal->setCaption(memoryText(m.totalPhysical / 1024));
    ui_->LblMemoriaUsada->setCaption(memoryLoadText(m.memoryLoad));
    // The file name decides both labels. When it is empty the stored application name is ignored,
    // LblCaption keeps the caption it had, and the running executable's path is shown instead.
    if (!FFileName.isEmpty()) {
        ui_->LblCaption->setCaption(aboutTitle(FApplicationName));
        ui_->lblArchivo->setCaption(FFileName);
    } else {
        ui_->lblArchivo->setCaption(QCoreApplication::applicationFilePath().toLower());
    }
    ui_->LblFechaCliente->setCaption(FFechaCliente);
    ui_->LblFechaServidor->setCaption(FFechaServidor);
    ui_->nVersionCliente->setCaption(FVersionCliente);
    ui_->nVersionServidor->setCaption(FVersionServidor);
    // Measured for the process's current directory, which may be on another volume than the
    // program.
    ui_->lblLibre->setCaption(freeSpaceText(os::freeDiskSpace(QDir::currentPath())));
}

}  // namespace support
