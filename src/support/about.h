#pragma once
// The suite's about box: program title, file name, client and server
// versions and dates, physical memory, memory load and free disk space.
#include "platform/vcl/forms.h"

#include <cstdint>
#include <memory>

namespace Ui {
class FrmGnAcerc;
}

namespace support {

// The title shown: the part after the last "-" when there is one, trimmed.
QString aboutTitle(const QString& title);
// "8,388,608 KB" (pattern "#,###").
QString memoryText(std::uint64_t kilobytes);
// "63 %".
QString memoryLoadText(int percent);
// Megabytes free, pattern "#,#", and " MB libres".
QString freeSpaceText(std::int64_t bytes);

// The box's controls are those of frmgnacerc.ui (ui(), header frmgnacerc_ui.h);
// the banner's picture is painted when the box is made.
class TFrmGnAcerc : public vcl::Form {
    Q_OBJECT
public:
    explicit TFrmGnAcerc(QWidget* parent = nullptr);
    ~TFrmGnAcerc() override;

    void PGn_Acercade(const QString& pApplicationName, const QString& pFileName, const QString& pFechaCliente,
                      const QString& pVersionCliente, const QString& pFechaServidor, const QString& pVersionServidor);
    // Fills the labels (runs on show).
    void FormShow();

    Ui::FrmGnAcerc* ui() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::FrmGnAcerc> ui_;
    QString FApplicationName, FFileName, FFechaCliente, FVersionCliente, FFechaServidor, FVersionServidor;
};

}  // namespace support
