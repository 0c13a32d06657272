// Information page benchmark, against peers measured in the same run:
//  - time from process start to the pharmacy shell shown when the information page's host takes
//    the connection and never answers, against the same start when the host answers at once;
//    the difference is what the reachability test's bound costs a user, and stays within it;
//  - resident memory of the pharmacy shell once the information page has loaded into its small
//    view, against a minimal Qt Widgets program showing an empty main window.
// The page is served by an HTTP server on the loopback address, named to the shell through
// ORVALIMA_INFORMATION_PAGE.
//
//   info_page_bench [rounds] [--results FILE]    (default 5; QT_QPA_PLATFORM defaults to offscreen)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "platform/internet.h"
#include "results.h"
#include "support/loopback_http_server.h"

namespace {

using bench::median;
using testing_support::LoopbackHttpServer;
using namespace std::chrono_literals;

// Settling time before the memory is read, the same for the shell and its peer.
constexpr auto kSettle = 1000ms;

// A maker's news page of some 30 kB: a heading, a list and paragraphs of text.
std::string informationPage() {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Informativo QOR</title>"
        "<style>body{font-family:sans-serif} h1{color:#003366}</style></head><body>"
        "<h1>Informativo QOR SISTEMAS</h1><ul><li>Nova versão 23.4</li><li>Suporte remoto</li></ul>";
    for (int k = 0; k < 60; ++k) {
        page += "<h2>Novidade " + std::to_string(k + 1) +
                "</h2><p>O módulo de vendas de fórmulas recebeu melhorias na emissão de rótulos, no cálculo "
                "de preços e na integração com o livro de controlados. Consulte o suporte técnico para "
                "mais detalhes sobre a atualização e o agendamento da instalação.</p>";
    }
    page += "</body></html>";
    return page;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::Results results = bench::resultsFromArguments("info_page_bench", "info_page", argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench::BenchInstallation installation("orvalima-info-bench");
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    const std::string page = informationPage();

    std::vector<double> silentTimes, answeringTimes, peerTimes;
    std::vector<long> loadedMemory, peerMemory;
    try {
        // Alternate the cases so that all meet the same machine conditions.
        for (int round = 0; round < rounds; ++round) {
            {
                const auto peer = bench::startUntilShown(installation.minimalWindow(), installation.root());
                std::this_thread::sleep_for(kSettle);
                peerTimes.push_back(peer->millisecondsToShown());
                peerMemory.push_back(bench::residentKb(peer->pid()));
            }
            {
                LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
                    LoopbackHttpServer::Response response;
                    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                    response.body = page;
                    return response;
                });
                setenv("ORVALIMA_INFORMATION_PAGE", server.url("/informativo.html").c_str(), 1);
                const auto shell = bench::startUntilShown(installation.program(), installation.folder());
                answeringTimes.push_back(shell->millisecondsToShown());
                // The check and then the view's own request: the page has loaded once both are
                // answered; it is then given the same settling time as the peer.
                if (!server.waitForAnswers(2, 30s))
                    throw std::runtime_error("the page was never requested twice");
                std::this_thread::sleep_for(kSettle);
                loadedMemory.push_back(bench::residentKb(shell->pid()));
            }
            {
                LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
                    LoopbackHttpServer::Response response;
                    response.silent = true;
                    return response;
                });
                setenv("ORVALIMA_INFORMATION_PAGE", server.url("/informativo.html").c_str(), 1);
                const auto shell = bench::startUntilShown(installation.program(), installation.folder());
                silentTimes.push_back(shell->millisecondsToShown());
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "info_page_bench: " << error.what() << "\n";
        return 1;
    }

    const double silent = median(silentTimes), answering = median(answeringTimes), peer = median(peerTimes);
    const long loadedKb = median(loadedMemory), peerKb = median(peerMemory);
    const auto bound = platform::kReachabilityTotalTimeout.count();
    std::printf("platform %s, %d rounds, medians, page %zu bytes\n", getenv("QT_QPA_PLATFORM"), rounds,
                page.size());
    std::printf(
        "time to shown pharmacy shell: host silent %.1f ms, host answering %.1f ms, difference %.1f ms "
        "(bound %lld ms; minimal Qt window %.1f ms)\n",
        silent, answering, silent - answering, static_cast<long long>(bound), peer);
    std::printf(
        "resident memory, page loaded: shell %ld kB, minimal Qt window %ld kB, ratio %.2f (goal <= 2)\n",
        loadedKb, peerKb, static_cast<double>(loadedKb) / static_cast<double>(peerKb));

    results.add("time to shown shell, host silent", "host answering", "ms", silent, answering,
                bench::Goal::differenceAtMost(static_cast<double>(bound)));
    results.add("resident memory, page loaded", "minimal Qt window", "kB", static_cast<double>(loadedKb),
                static_cast<double>(peerKb), bench::Goal::ratioAtMost(2));
    return bench::writeResults("info_page_bench", results) ? 0 : 1;
}
