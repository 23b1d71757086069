// Fixtures of the preinstalled-app tests: a Store listing as PowerShell prints it.
#pragma once

namespace norvel::testing {

// Four packages: News and two King games that the list knows (one with a null install folder,
// one without the key), and the calculator, which no row matches.
inline constexpr const char* kNewsAndKing =
    R"([{"Name":"Microsoft.BingNews","PackageFullName":"Microsoft.BingNews_4.1_x64__8wekyb3d8bbwe",)"
    R"("PackageFamilyName":"Microsoft.BingNews_8wekyb3d8bbwe","InstallLocation":"C:\\Apps\\News"},)"
    R"({"Name":"king.com.CandyCrushSaga","PackageFullName":"king.com.CandyCrushSaga_1_x86__kgqvnymyfvs32",)"
    R"("PackageFamilyName":"king.com.CandyCrushSaga_kgqvnymyfvs32","InstallLocation":null},)"
    R"({"Name":"king.com.FarmHeroesSaga","PackageFullName":"king.com.FarmHeroesSaga_1_x86__kgqvnymyfvs32",)"
    R"("PackageFamilyName":"king.com.FarmHeroesSaga_kgqvnymyfvs32"},)"
    R"({"Name":"Microsoft.WindowsCalculator","PackageFullName":"calc","PackageFamilyName":"calc_8w"}])";

}  // namespace norvel::testing
