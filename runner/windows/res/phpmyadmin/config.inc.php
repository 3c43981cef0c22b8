<?php
/*
 * phpMyAdmin configuration of the environment on Windows, written by the control panel from its template at every
 * start (runner/res/phpmyadmin/config.inc.php). Edit the template, not this file: the panel replaces this file.
 * Connects to the environment's MySQL on the loopback address; users sign in with their own database account.
 */
declare(strict_types=1);

/*
 * The cookie encryption secret is per environment and never part of the shipped files: the first page served
 * makes one from the system's random source and keeps it beside this file, where every later page reads it.
 * The file is created exclusively, so two first pages at once cannot write two different secrets.
 */
$secretFile = '%APP_LOCATION%phpmyadmin/config.secret.inc.php';
if (!is_file($secretFile)) {
    $handle = @fopen($secretFile, 'x');
    if ($handle !== false) {
        fwrite($handle, "<?php\n\$cfg['blowfish_secret'] = '" . bin2hex(random_bytes(16)) . "';\n");
        fclose($handle);
    }
    clearstatcache(true, $secretFile);
}
if (is_file($secretFile) && filesize($secretFile) > 0) {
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
