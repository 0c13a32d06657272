// The maker's details that the information panels show or use, kept together so that a change of
// telephone, address or web site is made in one place. Texts are UTF-8, converted at the window.
// The maker's domain is a reserved name that never resolves to a stranger's host.
#pragma once

namespace shells::maker {

inline constexpr const char* kCompanyName = "QOR SISTEMAS";

inline constexpr const char* kSupportPhone1 = "(19) 3555-0140";
inline constexpr const char* kSupportPhone2 = "(19) 3555-0141";
inline constexpr const char* kMessagingNumber = "(19) 99555-0142";
inline constexpr const char* kWebAddress = "www.qorsistemas.example";
inline constexpr const char* kBillingEmail = "financeiro@qorsistemas.example";

// The postal address in the four lines of the contact panel.
inline constexpr const char* kStreetLine = "Rua das Acácias, 1280 - Sala 4";
inline constexpr const char* kDistrictLine = "Jardim Botânico";
inline constexpr const char* kCityLine = "Campinas - SP";
inline constexpr const char* kPostalCodeLine = "CEP 13000-000";

// The page the pharmacy shell shows in its small web view when it answers. The environment
// variable ORVALIMA_INFORMATION_PAGE replaces it (see informationPageAddress()).
inline constexpr const char* kInformationPage = "https://www.qorsistemas.example/informativo/orvalima.html";

// The regulator's online form for the half-yearly adverse-event report.
inline constexpr const char* kRegulatorFormAddress =
    "https://formularios.regulador.example/eventos-adversos/relatorio-semestral";

}  // namespace shells::maker
