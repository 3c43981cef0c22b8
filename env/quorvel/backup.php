<?php
/*
 * The product's backup, run by the control panel as: php.exe "<product folder>\backup.php".
 * Dumps the product's database and copies the product's files into backup/<yyyymm>/ (the current month in
 * the machine's local time), and prints one marker line for each part that succeeded:
 *   "Backuping database, successfully saved" and "Backuping files, successfully saved".
 */
declare(strict_types=1);
require __DIR__ . '/config/my.php';

// The folder's month follows the machine's local time, as the control panel reports it.
$zone = getenv('TZ') ?: '';
if ($zone === '' && is_link('/etc/localtime')) {
    $target = (string)readlink('/etc/localtime');
    $pos = strpos($target, 'zoneinfo/');
    $zone = $pos === false ? '' : substr($target, $pos + 9);
}
if ($zone === '' && is_readable('/etc/timezone')) {
    $zone = trim((string)file_get_contents('/etc/timezone'));
}
if ($zone === '' || !@date_default_timezone_set(ltrim($zone, ':'))) {
    date_default_timezone_set('UTC');
}

$product = __DIR__;
$folder = $product . '/backup/' . date('Ym');
if (!is_dir($folder) && !mkdir($folder, 0750, true) && !is_dir($folder)) {
    echo "Backup failed: cannot create $folder\n";
    exit(1);
}
$stamp = date('Ymd_His');

// Each part is written under a temporary name (".part") and renamed only when it is complete, so a backup
// that fails or is ended half-way never leaves a file or folder that looks like a whole backup.

// Database: the dump tool with the account's option file, so that the password is never on a command line.
$db = $config->db;
$dumpFile = "$folder/{$db->name}_$stamp.sql";
$dumpPart = "$dumpFile.part";
$tool = is_executable('/usr/bin/mariadb-dump') ? '/usr/bin/mariadb-dump' : 'mysqldump';
$command = [$tool, '--defaults-extra-file=' . $db->accountFile, '--protocol=TCP', '--host=' . $db->host,
            '--port=' . (int)$db->port, '--single-transaction', '--routines', '--databases', $db->name];
$out = fopen($dumpPart, 'wb');
$process = $out === false ? false
    : proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => $out, 2 => ['pipe', 'w']], $pipes);
$errors = '';
$status = -1;
if ($process !== false) {
    $errors = (string)stream_get_contents($pipes[2]);
    fclose($pipes[2]);
    $status = proc_close($process);
}
if ($out !== false) {
    fclose($out);
}
if ($status === 0 && rename($dumpPart, $dumpFile)) {
    echo "Backuping database, successfully saved to $dumpFile\n";
} else {
    @unlink($dumpPart);
    echo 'Backuping database, failed: ' . trim(str_replace("\n", ' ', $errors)) . "\n";
}

// Files: the product's folder, without its backups.
function copyTree(string $from, string $to, array $skip): bool
{
    if (!is_dir($to) && !mkdir($to, 0750, true)) {
        return false;
    }
    $ok = true;
    foreach (scandir($from) ?: [] as $entry) {
        if ($entry === '.' || $entry === '..' || in_array("$from/$entry", $skip, true)) {
            continue;
        }
        $source = "$from/$entry";
        if (is_link($source)) {
            continue;
        }
        $ok = (is_dir($source) ? copyTree($source, "$to/$entry", $skip) : copy($source, "$to/$entry")) && $ok;
    }
    return $ok;
}
function removeTree(string $path): void
{
    if (is_dir($path) && !is_link($path)) {
        foreach (scandir($path) ?: [] as $entry) {
            if ($entry !== '.' && $entry !== '..') {
                removeTree("$path/$entry");
            }
        }
        @rmdir($path);
    } else {
        @unlink($path);
    }
}
$filesFolder = "$folder/files_$stamp";
$filesPart = "$filesFolder.part";
if (copyTree($product, $filesPart, [$product . '/backup']) && rename($filesPart, $filesFolder)) {
    echo "Backuping files, successfully saved to $filesFolder\n";
} else {
    removeTree($filesPart);
    echo "Backuping files, failed: not every file could be copied to $filesFolder\n";
}
