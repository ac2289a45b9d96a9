#pragma once

#include <QString>

namespace qbk {

// Where the Help menu's links and the status bar's two link panels lead. Kept here, in one
// place, so a packager can point them elsewhere. The program has no web site of its own, so
// they are searches for its name.
struct Links {
    QString homePage = QStringLiteral("https://www.bing.com/search?q=%E5%B2%9A%E7%9F%B3%E5%A2%A8%E7%AC%BA%E5%BD%95");
    // Shown in the status bar for the home page.
    QString homePageCaption = QStringLiteral("bing.com/search?q=岚石墨笺录");
    QString forum = QStringLiteral(
        "https://www.bing.com/search?q=%E5%B2%9A%E7%9F%B3%E5%A2%A8%E7%AC%BA%E5%BD%95+%E8%AE%BA%E5%9D%9B");
    // The other tool the Help menu names: the command-line tool qbk.
    QString otherToolCaption = QStringLiteral("命令行工具 qbk(&T)");
    QString otherTool = QStringLiteral(
        "https://www.bing.com/search?q=%E5%B2%9A%E7%9F%B3%E5%A2%A8%E7%AC%BA%E5%BD%95+qbk");
    QString moreSoftware = QStringLiteral(
        "https://www.bing.com/search?q=%E5%B2%9A%E7%9F%B3%E5%A2%A8%E7%AC%BA%E5%BD%95+%E8%BD%AF%E4%BB%B6");
    QString tutorials = QStringLiteral(
        "https://www.bing.com/videos/search?q=%E5%B2%9A%E7%9F%B3%E5%A2%A8%E7%AC%BA%E5%BD%95");
};

} // namespace qbk
