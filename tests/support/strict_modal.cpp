// Apart from client_support.cpp, so that a test using only the class
// registry does not link the component layer.
#include "client_support.h"

#include "platform/vcl/modal.h"

#include <gtest/gtest.h>

namespace zortest {

void strictModalHooks() {
    vcl::ModalHooks::clear();
    vcl::ModalHooks::setStrict(true);
    vcl::ModalHooks::setOnUnexpected([](const vcl::ModalWindowInfo& i) {
        ADD_FAILURE() << "unexpected window: " << i.kind.toStdString() << " " << i.text.toStdString();
    });
}

}  // namespace zortest
