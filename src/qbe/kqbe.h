#pragma once
// The query-by-example dialog: the criteria grid with its operators, date
// masks and calendar, the sort list, the saved queries of the owner form and
// the employee-state and additional filters. The query button creates it for
// one use (FboGn_LlamarQBE) and frees it afterwards.
#include "qbe/catalogue.h"
#include "qbe/criteria_translator.h"
#include "qbe/query_statement.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;

namespace controls {
class TKsCmbCodigo;
}

namespace qbe {

class CriteriaGrid;

// One operator of the combo box and of the operators menu.
struct QbeOperator {
    QString shown;  // "x=y, Igual"
    QString code;   // "="
};
const QList<QbeOperator>& qbeOperators();
// Sub-items of "Formato Fecha".
const QStringList& qbeDateFormats();
// Descriptions of the contract (20) and personal (8) filter rows.
const QStringList& contractFilterDescriptions();
const QStringList& personalFilterDescriptions();

class TKQBE : public QDialog {
    Q_OBJECT
public:
    // `owner`: the form the query button sits on; its class name names the
    // folder of saved queries.
    explicit TKQBE(QWidget* owner);
    ~TKQBE() override;

    // Prepares and runs the dialog. True when the user accepted: pStSQL then
    // holds the translation of the criteria and the sort list. The states,
    // the filter texts and their flags (pFiltros) are handed back in any case.
    // pBoPregTodo is ignored: confirmation is always on.
    bool FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, const QString& pStFormatoFecha, bool pBoPregTodo,
                         bool pBoRestringir, QString& pStSQL, int pInWhere, int pInCantCampos, Catalogue& pArCampos,
                         JoinFilters& pFiltros, const QString& pStTabla, bool pBoPermiteFiltros);

    // State.
    QString FStFormatoFecha;
    QString FStFormatoSesion;
    QString FNameOwner;
    std::int16_t FConsultas = 0;
    bool restricted() const { return restrict_; }
    bool confirmsAll() const { return confirmAll_; }
    QString gStTabla() const { return qualifier_; }
    // Folder of the saved queries ("c:\Orvane\Consultas\<owner>" under the suite folder).
    QString ownerQueryFolder() const;

    // The grid as the translator reads it, and the sort list.
    CriteriaRows criteriaRows() const;
    QStringList sortList() const;
    QStringList listedQueries() const;

    // What the controls do (the controls call these).
    void Limpiar();
    void NuevaConsulta();
    void GuardarExpresion(const QString& path);
    void GuardarOrdenamiento(const QString& path);
    void VisualizaConsulta(int index);
    void ConsultaAnterior();
    void ConsultaSiguiente();
    void BorrarConsulta();
    // The end of the edit of a saved query's caption.
    void RenombrarConsulta(int index, const QString& newCaption);
    void Ordenar();
    void applyOperator(const QString& code, QTableWidget* grid = nullptr);
    void chooseDate(int row);
    // Accept and cancel buttons (both pages).
    void acceptClicked();
    void cancelClicked();

    // The calendar of date criteria: answers the date chosen, nothing for
    // "Unknown" (closed without a date). Replaceable (tests, other calendars).
    std::function<std::optional<QDate>(QWidget* parent, const QDate& initial)> calendar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildGeneralPage(QWidget* page);
    void buildFilterPage(QWidget* page);
    void fillGrid();
    void prepareFilters();
    void fillFilterDescriptions();
    void onAccepted();
    void closeWithOk();
    // What the translator gets from the dialog as it stands.
    TranslationInput translationInput() const;
    void setSortList(const QStringList& list, int selected = -1);
    void setListImages(int shown);
    void setFilterGridEnabled(QTableWidget* grid, bool on);
    void findRow(const QString& text);
    void gridDoubleClicked(int row, int column);
    void sortDirectionClicked();
    void loadSavedQueries();
    int focusedQuery() const;
    QString queryPath(const QString& name) const;
    QStringList criteriaTexts() const;
    QTableWidget* activeGrid() const;

    // Inputs of one run.
    Catalogue* catalogue_ = nullptr;
    JoinFilters filters_;
    int where_ = 0;
    int count_ = 0;
    bool restrict_ = false;
    bool confirmAll_ = true;
    bool biEmple_ = false, nmContr_ = false;
    bool filtersAllowed_ = false;
    QString qualifier_;
    QString ownerFolder_;
    QString renaming_;  // caption of the saved query whose caption is being edited

    QTabWidget* pageControl_ = nullptr;
    QWidget* tabGeneral_ = nullptr;
    QWidget* tabConsultas_ = nullptr;
    CriteriaGrid* grid_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    controls::TKsCmbCodigo* cmbCodigo_ = nullptr;
    QListWidget* listBoxO_ = nullptr;
    QGroupBox* rdGrpOrden_ = nullptr;
    QButtonGroup* sortDirectionGroup_ = nullptr;
    QListWidget* lstVwConsulta_ = nullptr;
    QMenu* pppMnExpresiones_ = nullptr;
    QMenu* popupMenu1_ = nullptr;
    QGroupBox* gbIndi_ = nullptr;
    QCheckBox* cbInd_[5] = {};
    QTabWidget* pcFiltros_ = nullptr;
    QWidget* tsContratos_ = nullptr;
    QWidget* tbsEmpleado_ = nullptr;
    QCheckBox* cbAdicContr_ = nullptr;
    QCheckBox* cbAdicEmple_ = nullptr;
    CriteriaGrid* sgAdicContr_ = nullptr;
    CriteriaGrid* sgAdicEmple_ = nullptr;
    QPointer<QTableWidget> lastGrid_;
    bool listening_ = false;
};

}  // namespace qbe
