#pragma once
// The suite's about box: program title, file name, client and server
// versions and dates, physical memory, memory load and free disk space.
#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"

#include <cstdint>

namespace support {

// The title shown: the part after the last "-" when there is one, trimmed.
QString aboutTitle(const QString& title);
// "8,388,608 KB" (pattern "#,###").
QString memoryText(std::uint64_t kilobytes);
// "63 %".
QString memoryLoadText(int percent);
// Megabytes free, pattern "#,#", and " MB libres".
QString freeSpaceText(std::int64_t bytes);

class TFrmGnAcerc : public vcl::Form {
    Q_OBJECT
public:
    explicit TFrmGnAcerc(QWidget* parent = nullptr);

    void PGn_Acercade(const QString& pApplicationName, const QString& pFileName, const QString& pFechaCliente,
                      const QString& pVersionCliente, const QString& pFechaServidor, const QString& pVersionServidor);
    // Fills the labels (runs on show).
    void FormShow();

    vcl::Label *LblCaption, *lblArchivo, *LblFechaCliente, *LblFechaServidor, *nVersionCliente, *nVersionServidor,
        *lblLibre, *LblMemoriaTotal, *LblMemoriaUsada;
    vcl::BitBtn* BtnCerrar;

private:
    QString FApplicationName, FFileName, FFechaCliente, FVersionCliente, FFechaServidor, FVersionServidor;
};

}  // namespace support
