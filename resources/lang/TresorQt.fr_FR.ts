<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The default-password row names the build setting STRONGBOX_DEFAULT_PASSWORD between at signs; CMake fills in its value before lrelease compiles the catalog. -->
<TS version="2.1" language="fr_FR" sourcelanguage="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Changer le mot de passe</translation>
    </message>
    <message>
        <source>Change Password error</source>
        <translation>Erreur lors du changement de mot de passe</translation>
    </message>
    <message>
        <source>Change password successfully!</source>
        <translation>Mot de passe changé avec succès!</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Configure Size</source>
        <translation>Configurer la taille</translation>
    </message>
    <message>
        <source>Configure size fail!  Error code =</source>
        <translation>Échec de la configuration de la taille!  Code d'erreur =</translation>
    </message>
    <message>
        <source>Configure size successfully!</source>
        <translation>Taille configurée avec succès!</translation>
    </message>
    <message>
        <source>Default password: @STRONGBOX_DEFAULT_PASSWORD@</source>
        <translation>Mot de passe par défaut: @STRONGBOX_DEFAULT_PASSWORD@</translation>
    </message>
    <message>
        <source>Device Error</source>
        <translation>Erreur du périphérique</translation>
    </message>
    <message>
        <source>Device not found</source>
        <translation>Périphérique introuvable</translation>
    </message>
    <message>
        <source>Device removed!</source>
        <translation>Périphérique retiré!</translation>
    </message>
    <message>
        <source>Device reset finished!</source>
        <translation>Réinitialisation du périphérique terminée!</translation>
    </message>
    <message>
        <source>Disable Password</source>
        <translation>Désactiver le mot de passe</translation>
    </message>
    <message>
        <source>Disable password successfully!</source>
        <translation>Mot de passe désactivé avec succès!</translation>
    </message>
    <message>
        <source>Drive Letter not found</source>
        <translation>Lettre de lecteur introuvable</translation>
    </message>
    <message>
        <source>Duvuzi Application already running</source>
        <translation>L'application est déjà en cours d'exécution</translation>
    </message>
    <message>
        <source>Enter Password</source>
        <translation>Entrer le mot de passe</translation>
    </message>
    <message>
        <source>Error in reading hidden area</source>
        <translation>Erreur de lecture de la zone cachée</translation>
    </message>
    <message>
        <source>Error in writing hidden area</source>
        <translation>Erreur d'écriture de la zone cachée</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sortir</translation>
    </message>
    <message>
        <source>Formatting / Resizing is about to take place.All data will be destroyed. Press cancel if you do not wish to continue.</source>
        <translation>Le formatage / redimensionnement va commencer. Toutes les données seront détruites. Appuyez sur Annuler si vous ne souhaitez pas continuer.</translation>
    </message>
    <message>
        <source>Formatting......</source>
        <translation>Formatage......</translation>
    </message>
    <message>
        <source>Get Capacity error</source>
        <translation>Erreur de lecture de la capacité</translation>
    </message>
    <message>
        <source>Get Hint error!</source>
        <translation>Erreur de lecture de l'indice!</translation>
    </message>
    <message>
        <source>Get drive info error</source>
        <translation>Erreur de lecture des informations du lecteur</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Indice</translation>
    </message>
    <message>
        <source>Hint:</source>
        <translation>Trace:</translation>
    </message>
    <message>
        <source>If next password fails, the disk will be formatted.</source>
        <translation>Si le prochain mot de passe est erroné, le disque sera formaté.</translation>
    </message>
    <message>
        <source>If you disable password, the secure data will be not protected.Do you want to continue?</source>
        <translation>Si vous désactivez le mot de passe, les données sécurisées ne seront plus protégées. Voulez-vous continuer?</translation>
    </message>
    <message>
        <source>If you like your partition(s) to be convert to NTFS format (capacity &gt; 13GB only), Please remove device from USB port and re-plug in again then press OK. Otherwise, press Cancel.</source>
        <translation>Pour convertir vos partitions au format NTFS (capacité &gt; 13 Go uniquement), retirez le périphérique du port USB, rebranchez-le puis appuyez sur Oui. Sinon, appuyez sur Annuler.</translation>
    </message>
    <message>
        <source>If you like your partition(s) to be convert to NTFS format (capacity &gt; 13GB only), press OK. Otherwise, press Cancel</source>
        <translation>Pour convertir vos partitions au format NTFS (capacité &gt; 13 Go uniquement), appuyez sur Oui. Sinon, appuyez sur Annuler.</translation>
    </message>
    <message>
        <source>Input parameter error</source>
        <translation>Erreur de paramètre d'entrée</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Login error</source>
        <translation>Erreur de connexion</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Déconnexion</translation>
    </message>
    <message>
        <source>Logout error</source>
        <translation>Erreur de déconnexion</translation>
    </message>
    <message>
        <source>Multi devices are detected!</source>
        <translation>Plusieurs périphériques détectés!</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>Nouveau mot de passe</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>Old Password</source>
        <translation>Ancien mot de passe</translation>
    </message>
    <message>
        <source>Partition is already login</source>
        <translation>La partition est déjà connectée</translation>
    </message>
    <message>
        <source>Partition is already logout</source>
        <translation>La partition est déjà déconnectée</translation>
    </message>
    <message>
        <source>Password error please try again. Error time:</source>
        <translation>Erreur de mot de passe, veuillez réessayer.Nombre d'erreur:</translation>
    </message>
    <message>
        <source>Password was existed</source>
        <translation>Le mot de passe existe déjà</translation>
    </message>
    <message>
        <source>Password was not existed</source>
        <translation>Aucun mot de passe n'est défini</translation>
    </message>
    <message>
        <source>Please confirm new password!</source>
        <translation>Veuillez confirmer le nouveau mot de passe!</translation>
    </message>
    <message>
        <source>Please enter new password</source>
        <translation>Veuillez entrer le nouveau mot de passe</translation>
    </message>
    <message>
        <source>Please enter new password!</source>
        <translation>Veuillez entrer le nouveau mot de passe!</translation>
    </message>
    <message>
        <source>Please enter old password!</source>
        <translation>Veuillez entrer l'ancien mot de passe!</translation>
    </message>
    <message>
        <source>Please enter password!</source>
        <translation>Veuillez entrer votre mot de passe!</translation>
    </message>
    <message>
        <source>Public</source>
        <translation>Publique</translation>
    </message>
    <message>
        <source>Reached the maximum number of wrong password, the device will be reset now! Do not unplug the device before completion. The format may be corrupted.</source>
        <translation>Nombre maximal de mots de passe erronés atteint, le périphérique va être réinitialisé! Ne débranchez pas le périphérique avant la fin. Le formatage pourrait être endommagé.</translation>
    </message>
    <message>
        <source>Retype Password</source>
        <translation>Confirmer le mot de passe</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>Sécurisé</translation>
    </message>
    <message>
        <source>Set Password</source>
        <translation>Définir le mot de passe</translation>
    </message>
    <message>
        <source>Set new password successfully!</source>
        <translation>Nouveau mot de passe défini avec succès!</translation>
    </message>
    <message>
        <source>Set password error</source>
        <translation>Erreur lors de la définition du mot de passe</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Successfully!</source>
        <translation>avec succès!</translation>
    </message>
    <message>
        <source>The last reset of this drive did not finish: its secure partition holds no file system. Finish the reset now? The public partition stays as it is.</source>
        <translation>La dernière réinitialisation de ce périphérique ne s'est pas terminée : sa partition sécurisée n'a pas de système de fichiers. Terminer la réinitialisation maintenant ? La partition publique reste telle quelle.</translation>
    </message>
    <message>
        <source>The serial number is too long (at most %1 characters).</source>
        <translation>Le numéro de série est trop long (%1 caractères au plus).</translation>
    </message>
    <message>
        <source>The device had been used by another program</source>
        <translation>Le périphérique est utilisé par un autre programme</translation>
    </message>
    <message>
        <source>The device is unready</source>
        <translation>Le périphérique n'est pas prêt</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation>Mot de passe erroné</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>verrouillé</translation>
    </message>
    <message>
        <source>open</source>
        <translation>ouvert</translation>
    </message>
</context>
</TS>
