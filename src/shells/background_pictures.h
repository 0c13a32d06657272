// The background pictures of the shells, each shell's files in the order it tries them (the first
// that exists and loads is shown; none: the picture stored with the window). Plain C++, so that the
// installation check names and tries the same files without the window toolkit.
#pragma once

#include <span>
#include <string>

namespace shells {

inline constexpr const char* kPharmacyBackgrounds[] = {"c:\\orvalima\\ImagemVet.bmp",
                                                       "c:\\orvalima\\Imagem1.bmp"};
inline constexpr const char* kPublicHealthBackgrounds[] = {"c:\\orvalima\\ImagemVet.bmp",
                                                           "c:\\orvalima\\ImagemViva.bmp"};
inline constexpr const char* kIndustrialBackgrounds[] = {"c:\\orvalima\\ImagemVet.bmp",
                                                         "c:\\orvalima\\Imagem1.bmp"};
inline constexpr const char* kTestEnvironmentBackgrounds[] = {"c:\\orvalima\\Tela_Inicial_Homologacao.jpg"};

// Whether the picture file named by the Windows path text is shown by the shells: it is read and
// decoded exactly as a shell loads its background (loadPicture() in pictures.h).
bool pictureShows(const std::string& windowsPath);

}  // namespace shells
