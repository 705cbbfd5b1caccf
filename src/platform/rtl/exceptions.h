#pragma once
// Exception classes of the runtime. Every error the program shows carries a
// fixed text; the class tells the error hook which kind of error it is.
#include <QString>
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    virtual const char* className() const noexcept { return "Exception"; }
    // Kind letter for the suite's error dialog: "R" out of resources, "D"
    // database error, "C" conversion error, "X" any other error.
    virtual char kind() const noexcept { return 'X'; }

private:
    QString message_;
    std::string utf8_;
};

#define ZOR_DECLARE_EXCEPTION(Name, Base, Kind)                           \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* className() const noexcept override { return #Name; } \
        char kind() const noexcept override { return Kind; }              \
    };

ZOR_DECLARE_EXCEPTION(EDatabaseError, Exception, 'D')
ZOR_DECLARE_EXCEPTION(EConvertError, Exception, 'C')
ZOR_DECLARE_EXCEPTION(EVariantError, Exception, 'X')
ZOR_DECLARE_EXCEPTION(EOutOfResources, Exception, 'R')
ZOR_DECLARE_EXCEPTION(EOSError, Exception, 'X')
// Error raised by the application server or the transport to it.
ZOR_DECLARE_EXCEPTION(EOleException, Exception, 'X')
// An aborted operation: the error hook shows nothing for it.
ZOR_DECLARE_EXCEPTION(EAbort, Exception, 'X')

}  // namespace rtl
