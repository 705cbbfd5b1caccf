#pragma once
// The suite's navigator: Spanish hints and the suite's button pictures.
#include "platform/db/widgets/dbnavigator.h"

#include <QStringList>

namespace controls {

class TKNavegador : public vcl::DBNavigator {
    Q_OBJECT
public:
    explicit TKNavegador(QWidget* parent = nullptr, const QString& name = {});
    // The twelve hints, in button order.
    static QStringList hintTexts();
    // The picture resource names ("dbn_PRIMERO" ...), in button order.
    static QStringList glyphResourceNames();
};

}  // namespace controls
