<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The default-password row names the build setting STRONGBOX_DEFAULT_PASSWORD between at signs; CMake fills in its value before lrelease compiles the catalog. -->
<TS version="2.1" language="zh_TW" sourcelanguage="en_US">
<context>
    <name>QObject</name>
    <message>
        <source> Successfully!</source>
        <translation>成功！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>變更密碼</translation>
    </message>
    <message>
        <source>Change Password error</source>
        <translation>變更密碼錯誤</translation>
    </message>
    <message>
        <source>Change password successfully!</source>
        <translation>變更密碼成功！</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Configure Size</source>
        <translation>設定容量</translation>
    </message>
    <message>
        <source>Configure size fail!

Error code = </source>
        <translation>設定容量失敗！

錯誤代碼 = </translation>
    </message>
    <message>
        <source>Configure size successfully!</source>
        <translation>設定容量成功！</translation>
    </message>
    <message>
        <source>Default password: @STRONGBOX_DEFAULT_PASSWORD@</source>
        <translation>預設密碼：@STRONGBOX_DEFAULT_PASSWORD@</translation>
    </message>
    <message>
        <source>Device Error</source>
        <translation>裝置錯誤</translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation>找不到裝置</translation>
    </message>
    <message>
        <source>Device removed!</source>
        <translation>裝置已移除！</translation>
    </message>
    <message>
        <source>Device reset finished!</source>
        <translation>裝置重設完成！</translation>
    </message>
    <message>
        <source>Disable Password</source>
        <translation>停用密碼</translation>
    </message>
    <message>
        <source>Disable password successfully!</source>
        <translation>停用密碼成功！</translation>
    </message>
    <message>
        <source>Drive Letter not found</source>
        <translation>找不到磁碟機代號</translation>
    </message>
    <message>
        <source>Duvuzi Application already running</source>
        <translation>應用程式已在執行中</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>輸入密碼</translation>
    </message>
    <message>
        <source>Error in reading hidden area</source>
        <translation>讀取隱藏區錯誤</translation>
    </message>
    <message>
        <source>Error in writing hidden area</source>
        <translation>寫入隱藏區錯誤</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>離開</translation>
    </message>
    <message>
        <source>Formatting / Resizing is about to take place.All data will be destroyed. Press cancel if you do not wish to continue.</source>
        <translation>即將進行格式化／調整容量，所有資料將被清除。如果不想繼續，請按取消。</translation>
    </message>
    <message>
        <source>Formatting......</source>
        <translation>正在格式化......</translation>
    </message>
    <message>
        <source>Get Capacity error</source>
        <translation>讀取容量錯誤</translation>
    </message>
    <message>
        <source>Get Hint error!</source>
        <translation>讀取提示錯誤！</translation>
    </message>
    <message>
        <source>Get drive info error</source>
        <translation>讀取磁碟資訊錯誤</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Hint:</source>
        <translation>提示：</translation>
    </message>
    <message>
        <source>If next password fails, the disk will be formatted.</source>
        <translation>如果下一次密碼錯誤，磁碟將被格式化。</translation>
    </message>
    <message>
        <source>If you disable password, the secure data will be not protected.Do you want to continue?</source>
        <translation>如果停用密碼，加密區的資料將不受保護。是否繼續？</translation>
    </message>
    <message>
        <source>If you like your partition(s) to be convert to NTFS format (capacity &gt; 13GB only), Please remove device from USB port and re-plug in again then press OK. Otherwise, press Cancel.</source>
        <translation>如果要將分割區轉換為 NTFS 格式（僅限容量 &gt; 13GB），請從 USB 連接埠拔出裝置並重新插入，然後按確認。否則請按取消。</translation>
    </message>
    <message>
        <source>If you like your partition(s) to be convert to NTFS format (capacity &gt; 13GB only), press OK. Otherwise, press Cancel</source>
        <translation>如果要將分割區轉換為 NTFS 格式（僅限容量 &gt; 13GB），請按確認。否則請按取消。</translation>
    </message>
    <message>
        <source>Input parameter error</source>
        <translation>輸入參數錯誤</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登入</translation>
    </message>
    <message>
        <source>Login error</source>
        <translation>登入錯誤</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Logout error</source>
        <translation>登出錯誤</translation>
    </message>
    <message>
        <source>Multi devices are detected!</source>
        <translation>偵測到多個裝置！</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>新密碼</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Old Password</source>
        <translation>舊密碼</translation>
    </message>
    <message>
        <source>Partition is already login</source>
        <translation>分割區已登入</translation>
    </message>
    <message>
        <source>Partition is already logout</source>
        <translation>分割區已登出</translation>
    </message>
    <message>
        <source>Password error please try again. Error time:</source>
        <translation>密碼錯誤，請重新輸入。
錯誤次數： </translation>
    </message>
    <message>
        <source>Password was existed</source>
        <translation>密碼已存在</translation>
    </message>
    <message>
        <source>Password was not existed</source>
        <translation>密碼不存在</translation>
    </message>
    <message>
        <source>Please confirm new password!</source>
        <translation>請確認新密碼！</translation>
    </message>
    <message>
        <source>Please enter new password</source>
        <translation>請輸入新密碼</translation>
    </message>
    <message>
        <source>Please enter new password!</source>
        <translation>請輸入新密碼！</translation>
    </message>
    <message>
        <source>Please enter old password!</source>
        <translation>請輸入舊密碼！</translation>
    </message>
    <message>
        <source>Please enter password!</source>
        <translation>請輸入密碼！</translation>
    </message>
    <message>
        <source>Public</source>
        <translation>公共區</translation>
    </message>
    <message>
        <source>Reached the maximum number of wrong password, the device will be reset now! Do not unplug the device before completion. The format may be corrupted.</source>
        <translation>密碼錯誤次數已達上限，裝置即將重設！完成前請勿拔除裝置，否則格式可能損毀。</translation>
    </message>
    <message>
        <source>Retype Password</source>
        <translation>再次輸入密碼</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>加密區</translation>
    </message>
    <message>
        <source>Set Password</source>
        <translation>設定密碼</translation>
    </message>
    <message>
        <source>Set new password successfully!</source>
        <translation>設定新密碼成功！</translation>
    </message>
    <message>
        <source>Set password error</source>
        <translation>設定密碼錯誤</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>The last reset of this drive did not finish: its secure partition holds no file system. Finish the reset now? The public partition stays as it is.</source>
        <translation>此裝置上次的重設沒有完成：其加密區沒有檔案系統。現在完成重設嗎？公共區保持不變。</translation>
    </message>
    <message>
        <source>The serial number is too long (at most %1 characters).</source>
        <translation>序號太長（最多 %1 個字元）。</translation>
    </message>
    <message>
        <source>The device had been used by another program</source>
        <translation>裝置正被其他程式使用</translation>
    </message>
    <message>
        <source>The device is unready</source>
        <translation>裝置尚未就緒</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知錯誤</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>密碼錯誤</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>已鎖定</translation>
    </message>
    <message>
        <source>open</source>
        <translation>已解鎖</translation>
    </message>
</context>
</TS>
