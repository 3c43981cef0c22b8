<?php
/*
 * phpMyAdmin configuration of the environment, written by the control panel from its template at every start
 * (runner/res/phpmyadmin/config.inc.php). Edit the template, not this file: the panel replaces this file.
 * Connects to the environment's MariaDB on the loopback address; users sign in with their own database account.
 */
declare(strict_types=1);

/* The cookie encryption secret is per environment: the builder writes it beside this file. */
$secretFile = '%APP_LOCATION%phpmyadmin/config.secret.inc.php';
if (is_readable($secretFile)) {
    require $secretFile;
}

$i = 0;
$i++;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = '127.0.0.1';
$cfg['Servers'][$i]['port'] = '%MYSQL_PORT%';
$cfg['Servers'][$i]['connect_type'] = 'tcp';
$cfg['Servers'][$i]['compress'] = false;
$cfg['Servers'][$i]['AllowNoPassword'] = false;
$cfg['Servers'][$i]['AllowRoot'] = false;

$cfg['TempDir'] = '%APP_LOCATION%phpmyadmin/tmp';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
$cfg['VersionCheck'] = false;
$cfg['DefaultLang'] = 'en';
