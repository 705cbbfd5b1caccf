#pragma once
// Progress window of a long process: the current item and its number, an
// optional detail level, the process message, the last error and the error
// count, the last and total times, a main bar that turns from green through
// yellow to red as the work advances, a detail bar and a stop button that the
// process polls between items. It lives on the process's own thread: its
// calls let pending events run so that the stop button can be pressed.
//
// A process may report hundreds of thousands of details: the calls keep what
// the window shows (names, counts, bar positions and colours) and the window
// writes it into its controls, paints them and lets pending events run at a
// human rate, at most every kRefreshMs (and always when a run starts or ends),
// not for each call. A new process message is painted at once.
#include "platform/rtl/variant.h"
#include "platform/vcl/forms.h"
#include "support/avance.h"

#include <QColor>

#include <cstdint>
#include <limits>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;
class QGroupBox;

namespace Ui {
class FrmInfoP50_1;
}

namespace support {

class TFrmInfoP50_1 : public vcl::Form {
    Q_OBJECT
    Q_PROPERTY(bool ContinuarProceso READ ContinuarProceso)
public:
    explicit TFrmInfoP50_1(QWidget* parent = nullptr);
    ~TFrmInfoP50_1() override;

    // False once the user pressed "Detener Proceso" (until a reset).
    bool ContinuarProceso() const { return FContinuarProceso; }

    void Inicializar(int pCantidadDeRegistros, bool pResetAll);
    void NombreItemActual(const QString& pNombre);
    void EmpleadoActual(double pIdentificacion, const QString& pNombre);
    void DetalleActual(const QString& pNombre);
    void IniciaDetalle(int pCantidadDeRegistros);
    void ItemActualTerminado();
    void EmpleadoActualTerminado() { ItemActualTerminado(); }
    void DetalleTerminado();
    void MensajeDelProceso(const QString& pMensaje);
    void UltimoError(const QString& pError);
    void Finalizar();

    // What the window shows, for the process's tests and the reports.
    int itemActual() const { return FItemActual; }
    int itemsAProcesar() const { return FItemsAProcesar; }
    int numeroDeErrores() const { return FNumeroDeErroresProducidos; }
    bool verDetalles() const { return FVerDetalles; }
    int posicionAvance() const { return progressPos_; }
    int posicionDetalle() const { return detailPos_; }
    int maximoDetalle() const { return detailMax_; }
    QColor colorAvance() const { return progressColour_; }
    QColor colorDetalle() const { return detailColour_; }
    // The window's controls, as the form file names them (ui_frminfop50_1.h).
    Ui::FrmInfoP50_1* ui() const { return ui_.get(); }

    // The window's clock, in milliseconds (a monotonic clock by default): a
    // test sets one it moves itself to see what the window does when.
    using Clock = std::int64_t (*)();
    void setClock(Clock clock) { clock_ = clock; }

signals:
    // An item or a detail started (after its name is taken and, when due,
    // the window refreshed).
    void itemIniciado(const QString& nombre);
    void detalleIniciado(const QString& nombre);

private:
    void BDetenerProcesoClick();
    void SBVerDetallesClick();
    void BSalirClick();
    void showTimes();
    // Writes the detail name and both bars into the controls and lets pending
    // events run (the paints, the stop button): when kRefreshMs have passed
    // since the last time, or always.
    void refresh(bool always = false);
    bool refreshDue() const { return clock_() - lastRefreshMs_ >= kRefreshMs; }

    static constexpr int kRefreshMs = 40;

    std::unique_ptr<Ui::FrmInfoP50_1> ui_;
    Clock clock_;
    std::int64_t lastRefreshMs_ = std::numeric_limits<std::int64_t>::min() / 2;  // never
    std::int64_t itemStartMs_ = 0;
    bool refreshing_ = false;
    QString detailName_;
    bool FContinuarProceso = true;
    int FItemActual = 0;
    int FItemsAProcesar = 0;
    rtl::TDateTime FHoraDeInicioTrans = 0;
    rtl::TDateTime FHoraDeInicioItem = 0;
    bool FHoraDeInicioTransAsignada = false;
    int FNumeroDeErroresProducidos = 0;
    bool FVerDetalles = true;
    ColorAvance colourRamp_;
    int progressPos_ = 0, progressMax_ = 0;
    int detailPos_ = 0, detailMax_ = 0;
    QColor progressColour_, detailColour_;
};

}  // namespace support
