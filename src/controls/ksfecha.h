#pragma once
// The date button and its calendar window: the picked date as text in the
// process's short date format, or "Unknown" when the user cancels; optionally
// written straight into a field through a data source.
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/controls.h"

#include <QDialog>
#include <QString>

namespace controls {

inline const QString kUnknownDate = QStringLiteral("Unknown");

class TKsFecha : public vcl::SpeedButton {
    Q_OBJECT
    Q_PROPERTY(QString Fecha READ fecha WRITE setFecha)
    Q_PROPERTY(QString DatField READ datField WRITE setDatField)
    Q_PROPERTY(QObject* DataSource READ dataSourceObject WRITE setDataSourceObject)
public:
    explicit TKsFecha(QWidget* parent = nullptr, const QString& name = {});
    ~TKsFecha() override;

    QString fecha() const { return fecha_; }
    void setFecha(const QString& f) { fecha_ = f; }
    QString datField() const;
    void setDatField(const QString& f);
    vcl::DataSource* dataSource() const;
    void setDataSource(vcl::DataSource* s);
    QObject* dataSourceObject() const;
    void setDataSourceObject(QObject* o);

    // What a click does (the owner's OnClick runs at its end).
    void DoClick();

private:
    QString fecha_;
    vcl::FieldDataLink* link_;
};

class TOrvaneDate : public QDialog {
    Q_OBJECT
public:
    explicit TOrvaneDate(QWidget* parent = nullptr);

    // Shows the calendar on pStFecha (today when it is no date) and answers
    // the picked date (short date format, at most pInMaxLen characters), or
    // "Unknown" when the window was not closed with OK.
    QString PedirFecha(const QString& pStFecha, int pInMaxLen = 255);

    vcl::Image* Image2;
    vcl::SpeedButton* SpeedButton1;
    vcl::MonthCalendar* MnthClndrOrvane;
    vcl::Button* BtnAceptar;

private:
    void onShowWindow();
};

// The date the calendar opens on for a start text: the text read with the
// short date format, today when it is not a valid date.
double calendarStartDate(const QString& text);

}  // namespace controls
