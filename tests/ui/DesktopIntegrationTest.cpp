// The program's face on the desktop: its icon, and the file type it registers.
#include "app/Icons.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

TEST(ProgramIcon, IsTheNotebookDrawnAtEverySize)
{
    for (int size : {16, 48, 128, 256}) {
        const QImage image = qbk::ProgramIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Transparent around the book, the blue cover opaque where the brush does not lie.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        const QColor cover = image.pixelColor(size * 90 / 128, size * 95 / 128);
        EXPECT_EQ(cover.alpha(), 255) << size;
        EXPECT_GT(cover.blue(), cover.red() + 30) << size;
    }
    EXPECT_FALSE(qbk::ProgramIcon().pixmap(32).isNull());
}
