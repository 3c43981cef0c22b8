<?php
/*
 * The product's database settings. The control panel keeps the port line below in step with the MySQL
 * service's port; the account's name and password are the environment's own (mysql/demo-account.cnf, written
 * by the environment builder), never written here.
 */
$config = new stdClass();
$config->db = new stdClass();
$config->db->host = '127.0.0.1';
$config->db->port = '3306';
$config->db->name = 'quorvel';

$accountFile = dirname(__DIR__, 2) . '/mysql/demo-account.cnf';
$account = is_readable($accountFile) ? parse_ini_file($accountFile, true, INI_SCANNER_RAW) : false;
$config->db->user = $account['client']['user'] ?? '';
$config->db->password = $account['client']['password'] ?? '';
$config->db->accountFile = $accountFile;
