#include "host/defaultobjects.h"

#include "host/plugin.h"
#include "host/session.h"

#include <QVBoxLayout>

namespace host {

DefaultDtmDulvar::DefaultDtmDulvar() { setObjectName(QStringLiteral("DtmDulvar")); }

DefaultDtmReporte::DefaultDtmReporte() { setObjectName(QStringLiteral("DtmReporte")); }

DefaultFrmDulvar::DefaultFrmDulvar() {
    setObjectName(QStringLiteral("FrmDulvar"));
    const QString titulo = QString::fromUtf16(kTituloPrograma);
    setWindowTitle(titulo);

    auto* lblTitulo = new QLabel(titulo, this);
    lblTitulo->setObjectName(QStringLiteral("LblTitulo"));
    QFont f = lblTitulo->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    lblTitulo->setFont(f);

    // The company is the profile's digits before the user-type letter.
    const QString& perfil = session::current().gStEmprUsua;
    // The position is used as 1-based: 3 keeps the first two characters as the company. Without a
    // position the whole profile is shown.
    const int pos = session::userTypePosition(perfil);
    const QString empresa = pos > 0 ? perfil.left(pos - 1) : perfil;

    lblUsuario_ = new QLabel(QStringLiteral("Usuario: %1").arg(session::current().gStUsuario), this);
    lblUsuario_->setObjectName(QStringLiteral("LblUsuario"));
    lblEmpresa_ = new QLabel(QStringLiteral("Empresa: %1").arg(empresa), this);
    lblEmpresa_->setObjectName(QStringLiteral("LblEmpresa"));

    // The layout and labels are children of the form and are destroyed with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitulo);
    layout->addWidget(lblUsuario_);
    layout->addWidget(lblEmpresa_);
    layout->addStretch(1);
    resize(640, 480);
}

DefaultCaptura::DefaultCaptura() {
    setObjectName(QStringLiteral("Captura"));
    setWindowTitle(QStringLiteral("Lista de valores"));
}

}  // namespace host
