#pragma once
// An editable list of text lines with a change notification, as the SQL of
// a client data set.
#include <QString>
#include <QStringList>

#include <functional>

namespace data {

class SStrings {
public:
    int count() const { return int(lines_.size()); }
    const QString& operator[](int i) const { return lines_.at(i); }
    const QStringList& strings() const { return lines_; }
    // Lines joined with "\n" (no line break after the last line).
    QString text() const { return lines_.join(QLatin1Char('\n')); }
    // Splits on CR LF, LF or CR.
    void setText(const QString& text);
    void add(const QString& line);
    void insert(int index, const QString& line);
    void removeAt(int index);
    void setLine(int index, const QString& line);
    void clear();
    void assign(const QStringList& lines);

    // OnChange fires after each change, once at the end of an update bracket.
    void beginUpdate() { ++updates_; }
    void endUpdate();
    std::function<void()> OnChange;

private:
    void changed();
    QStringList lines_;
    int updates_ = 0;
    bool pending_ = false;
};

}  // namespace data
