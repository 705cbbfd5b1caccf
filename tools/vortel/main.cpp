// zorvortel: the translation service stand-in.
//
//   zorvortel --db FILE [--listen ADDR] [--port N] [--path PATH]
//   zorvortel --db FILE --load LANG FILE.json [--program PROG]
//
// Serving, it prints "LISTENING <addr>:<port>" once bound and stops cleanly
// on SIGTERM or SIGINT. SOAP requests are answered on PATH (default
// "/wsvortel") and on the development path "/SKWsVortel.svc/soap"; a GET with
// "?wsdl" answers the service description.
#include "service.h"
#include "store.h"

#include "language/vortel_namespaces.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>

namespace {

void usage() {
    std::cerr << "uso: zorvortel --db ARCHIVO [--listen DIRECCION] [--port N] [--path RUTA]\n"
                 "     zorvortel --db ARCHIVO --load IDIOMA DOCUMENTO.json [--program PROGRAMA]\n";
}

// Checks the document and the language before touching the store, so a refused file leaves it as
// it was. The return value is the exit code of the process; an exception from the store is
// reported by main.
int load(zorvortel::Store& store, const std::string& lang, const std::string& file, const std::string& program) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "zorvortel: no se pudo leer " << file << "\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Exceptions are off here, so bad JSON comes back as a discarded value and gets the message
    // that names the file.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        std::cerr << "zorvortel: " << file << " no es un documento de idioma (un objeto JSON)\n";
        return 1;
    }
    // The language is tested in its normalised form, so text that normalises to nothing is refused
    // too.
    if (zorvortel::Store::normalise(lang).empty()) {
        std::cerr << "zorvortel: falta el idioma\n";
        return 1;
    }
    // The text goes in as read from the file; the parsed form served for the check alone.
    store.put(lang, program, text);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db, listen = "127.0.0.1", path = "/wsvortel", loadLang, loadFile, program = "*";
    int port = 8095;
    bool loading = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference: taking a value also moves the loop past it, so the value is not
        // read as an option. A missing value ends the process with code 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--db") db = next();
        else if (a == "--listen")
            listen = next();
        else if (a == "--port") {
            try {
                port = std::stoi(next());
            } catch (...) {
                // Text that is no number, or too large for an int, becomes -1 and falls into the
                // range check below. Port 0 passes it and asks for a free port later.
                port = -1;
            }
            if (port < 0 || port > 65535) {
                std::cerr << "zorvortel: puerto no válido\n";
                return 2;
            }
        } else if (a == "--path")
            path = next();
        else if (a == "--program")
            program = next();
        else if (a == "--load") {
            loading = true;
            // The two values are taken in separate statements because their order matters:
            // language first, then file.
            loadLang = next();
            loadFile = next();
        } else {
            usage();
            return 2;
        }
    }
    if (db.empty() || path.empty() || path[0] != '/') {
        usage();
        return 2;
    }
    try {
        zorvortel::Store store(db);
        if (loading) return load(store, loadLang, loadFile, program);

        // SIGTERM/SIGINT are taken by one thread that stops the server.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        // Must come before any thread is started, since threads inherit the mask. With the signals
        // blocked everywhere they stay pending until sigwait takes them, instead of ending the
        // process in some other thread.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        zorvortel::Service service(store);
        httplib::Server svr;
        svr.set_payload_max_length(8 * 1024 * 1024);
        svr.set_read_timeout(10, 0);
        svr.set_write_timeout(10, 0);
        // httplib runs handlers on its worker threads, so requests can reach service, and the
        // store behind it, at the same time.
        const auto soap = [&](const httplib::Request& req, httplib::Response& res) {
            const auto answer = service.handle(QString::fromStdString(req.get_header_value("SOAPAction")),
                                               QByteArray::fromStdString(req.body));
            res.status = answer.status;
            res.set_content(answer.body.toStdString(), "text/xml; charset=utf-8");
        };
        // Declared ahead of the handler that captures it by reference. It gets its value after
        // binding and before the server starts to answer, so requests see the real port even when
        // 0 was asked for.
        int boundPort = 0;
        const auto wsdl = [&](const httplib::Request& req, httplib::Response& res) {
            if (!req.has_param("wsdl") && req.target.find("?wsdl") == std::string::npos) {
                res.status = 404;
                return;
            }
            std::string host = req.get_header_value("Host");
            // The client's own Host header is preferred, so the address in the description is one
            // it can reach, also through a forwarded port. The listen address is the fallback.
            if (host.empty()) host = listen + ":" + std::to_string(boundPort);
            // "/SKWsVortel.svc" answers the description but has no POST handler, so its
            // description points to the default SOAP path. Other paths describe themselves:
            // "/wsvortel?wsdl" gives an address ending in "/wsvortel".
            const std::string soapPath = req.path == vortel::kDefaultSoapPath || req.path == "/SKWsVortel.svc"
                                             ? std::string(vortel::kDefaultSoapPath)
                                             : req.path;
            const QByteArray d = zorvortel::Service::description(QString::fromStdString("http://" + host + soapPath));
            res.set_content(d.toStdString(), "text/xml; charset=utf-8");
        };
        for (const std::string& p : {path, std::string(vortel::kDefaultSoapPath)}) {
            svr.Post(p, soap);
            svr.Get(p, wsdl);
        }
        svr.Get("/SKWsVortel.svc", wsdl);

        // The two bind calls answer differently: one gives the port or a negative number, the
        // other true or false. Both are brought to a port number or -1. Binding apart from
        // listening lets the real port be printed before requests are served.
        boundPort = port == 0 ? svr.bind_to_any_port(listen) : (svr.bind_to_port(listen, port) ? port : -1);
        if (boundPort <= 0) {
            std::cerr << "zorvortel: no se pudo escuchar en " << listen << ":" << port << "\n";
            return 1;
        }
        std::thread stopper([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            svr.stop();
        });
        // Flushed at once, because a script that reads this through a pipe would otherwise wait
        // for the buffer to fill.
        std::printf("LISTENING %s:%d\n", listen.c_str(), boundPort);
        std::fflush(stdout);
        svr.listen_after_bind();
        // Stopped by other means: release the waiting thread.
        pthread_kill(stopper.native_handle(), SIGTERM);
        // A std::thread still joinable when destroyed ends the program, so the join has to come
        // before the return. If a signal had already stopped the server, the thread is done or
        // about to finish and the join returns soon.
        stopper.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "zorvortel: " << e.what() << "\n";
        return 1;
    }
}
