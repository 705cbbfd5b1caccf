#pragma once
// Skips (or, under CI=true, fails) a PostgreSQL case on a machine without
// PostgreSQL; SQLite cases always run. Use at the start of a test or SetUp.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#define ZOR_REQUIRE_BACKEND(b)                                                                                    \
    do {                                                                                                          \
        if ((b) == ::zortest::DbBackend::Postgres) {                                                              \
            const std::string missing_ = ::zortest::postgresMissing();                                            \
            if (!missing_.empty()) {                                                                              \
                const char* ci_ = std::getenv("CI");                                                              \
                if (ci_ && std::string(ci_) == "true") FAIL() << "PostgreSQL es obligatorio en CI: " << missing_; \
                GTEST_SKIP() << "PostgreSQL no disponible: " << missing_;                                         \
            }                                                                                                     \
        }                                                                                                         \
    } while (0)
