#pragma once
// The thin classes that the load creates until the real data modules and
// forms are registered (see plugin.h).
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QWidget>

namespace host {

// Deductions data module.
class DefaultDtmDulvar : public QObject {
    Q_OBJECT
public:
    DefaultDtmDulvar();
};

// Report data module.
class DefaultDtmReporte : public QObject {
    Q_OBJECT
public:
    DefaultDtmReporte();
};

// Parameter form: shows the program title, the session user and company.
class DefaultFrmDulvar : public QWidget {
    Q_OBJECT
public:
    DefaultFrmDulvar();
    QLabel* lblUsuario() const { return lblUsuario_; }
    QLabel* lblEmpresa() const { return lblEmpresa_; }

private:
    QLabel* lblUsuario_;
    QLabel* lblEmpresa_;
};

// List-of-values form.
class DefaultCaptura : public QDialog {
    Q_OBJECT
public:
    DefaultCaptura();
};

}  // namespace host
