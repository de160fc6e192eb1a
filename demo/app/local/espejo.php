<?php
// Prints the business's settings as JSON, for the cloud backup.
declare(strict_types=1);

require_once dirname(__DIR__) . '/lib/ajustes.php';

script(function (): void {
    echo json_encode(exportarAjustes(), JSON_PRETTY_PRINT | JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES), "\n";
});
