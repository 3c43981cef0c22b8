<?php
/*
 * The product's background jobs, started by the scripts that init.sh writes into bin/:
 *   php jobs.php JOB PRODUCT_ADDRESS
 * The stand-in asks the product's start page and reports the answer.
 */
declare(strict_types=1);
[$job, $url] = [$argv[1] ?? '', $argv[2] ?? ''];
if (!in_array($job, ['cron', 'mail'], true) || !preg_match('~^http://[0-9.]+:[0-9]+/~', $url)) {
    fwrite(STDERR, "usage: jobs.php cron|mail PRODUCT_ADDRESS\n");
    exit(2);
}
$page = @file_get_contents($url);
echo $page === false ? "$job: the product does not answer at $url\n" : "$job: done\n";
exit($page === false ? 1 : 0);
