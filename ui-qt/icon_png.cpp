// Build tool: writes the program's icon (the 128 x 128 image of the Windows
// program's .ico) as PNG files in the sizes of the desktop's icon theme.
//
// icon_png ICO SIZE OUT.png
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);  // finds the image format plugins
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_png ICO SIZE OUT.png\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[2]);
    if (icon.isNull() || size <= 0) {
        std::fprintf(stderr, "icon_png: cannot read %s\n", argv[1]);
        return 1;
    }
    // Smaller sizes are averaged down; the largest is the image itself.
    const QImage scaled = icon.width() == size ? icon : icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!scaled.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "icon_png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
