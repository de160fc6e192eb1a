<?php
// Router for PHP's built-in server, which the program runs in the
// application folder, and for php-cgi, which runs it in its own folder (the
// application works from its folder either way). Static assets are left to
// the server; everything else, including any other .php file, goes through
// the application, so that the command-line scripts and config.php can never
// be run or read over HTTP.
declare(strict_types=1);

chdir(dirname(__DIR__));

$ruta = rawurldecode((string) parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
if (preg_match('#^/(Dinamic/Assets|node_modules)/#', $ruta) && !str_contains($ruta, '..') && !str_contains($ruta, "\0")
    && !preg_match('/\.php$/i', $ruta) && is_file(dirname(__DIR__) . $ruta)) {
    return false;
}
require dirname(__DIR__) . '/lib/app.php';
atender($ruta);
