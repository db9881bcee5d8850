// The settings window: the split of the capacity between the secure and the public
// partition, and the actions set/change password, disable password and configure size.
#pragma once

#include <QPixmap>

#include "piImageDlg.h"

class QLabel;
class piImageButton;

class MyEditDlg : public piImageDlg {
    Q_OBJECT
public:
    explicit MyEditDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void RefreshCapacity();

    // The drive picture: black from the connector end in proportion to the secure share.
    // An empty drive (no capacity at all) is drawn all blue.
    static QPixmap DrivePicture(const QPixmap& blue, const QPixmap& black, std::uint32_t secureMB,
                                std::uint32_t totalMB);
    // The smallest public or secure size in MB for a unit and a program size.
    static int MinimumSizeMB(std::uint32_t unitSectors, int appSizeMB);

    QLabel* _publicLabel;
    QLabel* _secureLabel;
    QLabel* _pictureLabel;
    piImageButton* _closeBtn;
    piImageButton* _editPwdBtn;
    piImageButton* _disableBtn;
    piImageButton* _sizeBtn;

private slots:
    void _OnBtnActive(bool active);
    void _OnEditPwd();
    void _OnConfigSize();
    void _OnDisablePwd();

private:
    QPixmap _blue;
    QPixmap _black;
    std::uint32_t _publicMB = 0;
    std::uint32_t _secureMB = 0;
};
