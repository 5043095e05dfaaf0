console.log(config);
