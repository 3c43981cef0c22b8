<?php
/*
 * The product's start page: connects to the environment's database with the product's settings and shows
 * that the whole stack (Apache, PHP, MariaDB) works.
 */
declare(strict_types=1);
require __DIR__ . '/config/my.php';

header('Content-Type: text/html; charset=UTF-8');
mysqli_report(MYSQLI_REPORT_OFF);
$db = $config->db;
$link = @mysqli_connect($db->host, $db->user, $db->password, $db->name, (int)$db->port);
$ok = $link !== false;
if ($ok) {
    $row = mysqli_fetch_row(mysqli_query($link, 'SELECT VERSION(), DATABASE()'));
    $detail = sprintf('Database connection OK: %s, database %s, port %d', $row[0], $row[1], (int)$db->port);
    mysqli_close($link);
} else {
    http_response_code(503);
    $detail = sprintf('Database connection failed (port %d): %s', (int)$db->port, mysqli_connect_error());
}
?>
<!DOCTYPE html>
<html lang="en">
<head><meta charset="UTF-8"><title>Quorvel</title></head>
<body>
<h1>Quorvel</h1>
<p id="status"><?= htmlspecialchars($detail, ENT_QUOTES, 'UTF-8') ?></p>
<p>PHP <?= htmlspecialchars(PHP_VERSION, ENT_QUOTES, 'UTF-8') ?></p>
</body>
</html>
