// Resource and command identifiers of the Windows program, shared by the resource script and the C++ sources.
#pragma once

// Icons, accelerator table, dialog templates
#define IDI_PROGRAM 1
#define IDR_ACCELERATORS 2
#define IDD_PORTDIALOG 100
#define IDD_INPUTBOX 101

// Controls of the main window
#define IDC_BUTTONRUN 1001
#define IDC_BUTTONVISIT 1002
#define IDC_BUTTONSTOP 1003
#define IDC_BUTTONQVOFFICAL 1004
#define IDC_MEMOMESSAGER 1005

// Controls of the default-port dialog (its confirm button is IDOK, so Enter confirms)
#define IDC_LABEL1 1101
#define IDC_EDIT1 1102
#define IDC_UPDOWN1 1103
#define IDC_LABEL2 1104
#define IDC_EDIT2 1105
#define IDC_UPDOWN2 1106
#define IDC_CHECKBOX1 1107

// Controls of the log window (its find button is IDOK, so Enter in the search box finds)
#define IDC_LOGLABELFILE 1301
#define IDC_LOGBUTTONOLDER 1302
#define IDC_LOGBUTTONEND 1303
#define IDC_LOGCHECKBOXFOLLOW 1304
#define IDC_LOGLABELFIND 1305
#define IDC_LOGEDITFIND 1306
#define IDC_LOGMEMO 1307
#define IDC_LOGLABELSTATUS 1308

// Controls of the input box
#define IDC_INPUTPROMPT 1201
#define IDC_INPUTEDIT 1202

// Menu commands, one per item of the main menu
#define IDM_RUNCOMMANDS 2001
#define IDM_SERVICE 2002
#define IDM_CONFIGPORT 2003
#define IDM_SEPARATOR1 2004
#define IDM_VIEWSERVICE 2005
#define IDM_UNINSTALLSERVICE 2006
#define IDM_MORE 2007
#define IDM_INITBAT 2008
#define IDM_DATABASE 2009
#define IDM_BACKUP 2010
#define IDM_SEPARATOR11 2011
#define IDM_LANG 2012
#define IDM_ZHCN 2013
#define IDM_ZHTW 2014
#define IDM_EN 2015
#define IDM_HELP 2016
#define IDM_OFFICIALSITE 2017
#define IDM_OFFICIALHELP 2018
#define IDM_XAMPP 2019
#define IDM_SEPARATOR16 2020
#define IDM_FLOWCHART 2021
#define IDM_FAQ 2022
#define IDM_FORUM 2023
#define IDM_EXIT 2024
#define IDM_LOGS 2025
#define IDM_LOGAPACHEERROR 2026
#define IDM_LOGAPACHEACCESS 2027
#define IDM_LOGMYSQLERROR 2028
#define IDM_LOGPANEL 2029
#define IDM_LOGREPORT 2030
#define IDM_RESTARTONFAILURE 2031
#define IDM_STARTWITHSYSTEM 2032

// The notification-area icon's callback message (WM_APP + 1)
#define WM_APP_TRAY 0x8001
// A function to run on the interface thread (WM_APP + 2): lParam points to a std::function<void()>; wParam 0:
// posted, the window deletes it after running it; wParam 1: sent, the sender keeps it.
#define WM_APP_CALL 0x8002
// The debug console is being closed (WM_APP + 3), sent from the thread of the console's control handler: the
// user's choices are saved before the system ends the program.
#define WM_APP_CONSOLE_CLOSE 0x8003
