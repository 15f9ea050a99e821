// qbxml-gen: writes the project's qbXML data files from the published definitions.
//   qbxml-gen <folder with the published files> <output folder>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/qbxml-gen/generator.h"

// Hands the first folder to Generate and writes each returned file into the second, printing its
// path and size. Generate finishes before the first write, so definitions it rejects leave the
// output folder untouched. The exit code is 0 on success, 1 on failure and 2 for a wrong argument
// count.
int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: qbxml-gen <published-definitions-folder> <output-folder>\n";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage;
            return std::cout.flush() ? 0 : 1;
        }
    }
    if (argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        const std::filesystem::path outDir = argv[2];
        for (const auto& file : corvalin::qbxml::gen::Generate(argv[1])) {
            const auto path = outDir / file.name;
            // The target is replaced only after a successful flush. The inner scope closes the
            // stream first, since Windows can refuse to rename an open file.
            const auto temp = outDir / (file.name + ".new");
            {
                std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
                if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
            }
            std::filesystem::rename(temp, path);
            std::cout << path.string() << " (" << file.content.size() << " bytes)\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "qbxml-gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
