#pragma once
// Label links: a label beside a catalogue code becomes a link that opens the
// suite program maintaining that catalogue (or its web page), filtered to the
// code the label's data-bound focus control shows.
//
// Programs are started as an argument vector (os::startProgram), never
// through a shell: the filter condition is one argument whatever it holds.
// Web pages are opened with the desktop's default program (os::openDocument).
#include "platform/db/fieldtype.h"
#include "platform/os/library.h"
#include "platform/rtl/variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace db {
class DataSet;
}

namespace support {

inline constexpr char16_t kUpdateLibrary[] = u"zorsrlocal.dll";
inline constexpr char16_t kParamsLibraryLinks[] = u"ZorParams.dll";
inline constexpr char16_t kProductoLinks[] = u"Orvane by Teluma V14.0";
// The error of a web link when the parameters library cannot be loaded.
QString errorLibreriaParametros();

// --- the decisions, without windows ---

// The key-pair text of ";"-separated columns and key fields, position by
// position: "column,key;" for each pair.
QString crearLlaves(const QString& campos, const QString& llaves);

struct ParLlave {
    QString columna, llave;
};
QList<ParLlave> paresDeLlaves(const QString& texto);

// A key field's current value as the condition needs it.
struct ValorCampo {
    db::FieldType tipo = db::FieldType::String;
    bool nulo = true;
    QString texto;  // the value as text (when not null)
};

// The condition of a click with a key-pair text: one " AND ..." per pair, the
// value read through `valor` (no value: the field is not in the data set and
// the pair is left out).
using LectorCampo = std::function<std::optional<ValorCampo>(const QString& llave)>;
QString condicionPares(const QList<ParLlave>& pares, const LectorCampo& valor);
// The condition without a key-pair text, from the focus control's field alone.
QString condicionCampo(const QString& campo, const ValorCampo& valor);

// The split of a program link's path.
struct LineaPrograma {
    QString programa;        // first argument of the update library
    QString segundo;         // second argument of the update library
    QString comando;         // the executable: the path up to its first blank
    QStringList argumentos;  // the words after the command, then the condition
};
LineaPrograma partirRuta(const QString& path, const QString& condicion);

// The "K=" query of web links: each character as a three-digit number (its
// code plus kDesplazamiento), the characters at even positions first, then
// those at odd positions. Exact inverses; a character whose code does not fit
// in three digits, or a text that is not such a sequence, raises.
inline constexpr int kDesplazamiento = 137;
QString codificarConsulta(const QString& consulta);
QString decodificarConsulta(const QString& codificada);
// The web address with its query filtered: the third parameter's leading
// digits replaced by the company, the condition appended. Raises when the
// query has fewer than three "&"-separated parameters.
QString direccionWeb(const QString& direccion, const QString& condicion, const QString& empresa);

// --- the component ---

// One registered link.
struct TInfoAyudaControls {
    QPointer<QLabel> ObjetoLabel;
    QString Path;
    QString Parametros;  // empty for programs and web pages
    std::uintptr_t HandleTareas = 0;
};

class TKInfoAyuda : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLinks = 255;

    explicit TKInfoAyuda(QObject* owner = nullptr, const QString& name = QStringLiteral("KInfoAyuda1"));
    ~TKInfoAyuda() override;

    static std::unique_ptr<TInfoAyudaControls> GenerarInfoLabels(QLabel* pLabel, const QString& pPath,
                                                                 std::uintptr_t pHandleTareas, const QString& pParametros);
    // Clears the earlier links; then, when both lists have the same upper
    // bound, registers each plain label present with the path at its position.
    void AsignarEventosMouseDown(const std::vector<QLabel*>& labels, const rtl::Variant& paths);
    // Like the above with [path, parameters] pairs; null paths are skipped.
    void AsignarEventosMouseDownDLL(const std::vector<QLabel*>& labels, std::uintptr_t pHandleTareas,
                                    const rtl::Variant& values);
    void AsignarEventosMouseControls();
    void CrearLlavesInformacion(const QString& pStringCampos, const QString& pStringLlaves, QLabel* PLblInfo);

    // The filter condition of a label now.
    QString Condicion(QLabel* label) const;
    // What a click on a label does (also run by the label's click handler).
    void LabelClick(QLabel* label);

    const std::vector<std::unique_ptr<TInfoAyudaControls>>& FListaObjetosControls() const { return links_; }
    // Lines of key-pair texts, each with its label.
    QStringList ListaObjetosLLaves() const;

private:
    void limpiar();
    void registrar(QLabel* label, const QString& path, std::uintptr_t handle, const QString& parametros);
    void abrirWeb(const TInfoAyudaControls& link, QLabel* label, const QString& condicion);
    void abrirPrograma(const TInfoAyudaControls& link, const QString& condicion);
    void abrirLibreria(const TInfoAyudaControls& link, const QString& condicion);
    db::DataSet* dataSetDe(QLabel* label) const;

    std::vector<std::unique_ptr<TInfoAyudaControls>> links_;
    struct Llave {
        QString texto;
        QPointer<QLabel> label;
    };
    std::unique_ptr<std::vector<Llave>> llaves_;
    os::LibHandle gHzorsrlocal = nullptr;
};

// A label that is exactly a plain label of the component layer.
bool esLabelSimple(const QObject* o);

}  // namespace support
